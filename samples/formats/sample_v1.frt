@t:FRT
@i:SYS7400
Sample format: stored values
free
free
free
free
@l:System 7400_Field
#W G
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
$1400000"Sample export"
$1113000"Job %s by %s"0080000021100800000212
$1214000"Points"
$1114000"%s %.4f %.4f %.4f"00800000277008000010480080000104700800001049
$1814000"End of points"
$1500000"End of file"
