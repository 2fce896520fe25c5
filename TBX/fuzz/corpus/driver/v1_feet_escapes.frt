@t:FRT

free
free
free
free
free
@l:System 7400_Field
#W G
#L F
#T C
#P T
&W 1
&L 0.3048 feet
&T 1
&P 1
@Dd-
@Df-
@Ds-
$1114000"P %10.3f;"200000001
$1114001"abcd"
