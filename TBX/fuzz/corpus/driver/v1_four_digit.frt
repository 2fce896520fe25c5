@t:FRT
@i:SYS7400
free
free
free
free
free
@l:System 7400_Field
#W R
#L M
#T C
#P T
&W 1.0
&L 1.0
&T 1.0
&P 1.0
@Dd--
@Df-.-
@Ds?
$11AL000 "%10.3f"21020011234
$1214000"g"
$1814000"f"
$1300000"rh";0000140000
