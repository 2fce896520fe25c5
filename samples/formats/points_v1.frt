@t:FRT
@i:SYS7400
Points only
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
$1114000"%s %.4f %.4f %.4f %s"0080000027700800001048008000010470080000104900800001091
