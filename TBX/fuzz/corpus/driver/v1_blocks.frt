@t:FRT
@i:LVX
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
// three-digit items, filters, application block
%N Road survey
$1114000"%10.3f %s"108000001110000001;
$1300000"h";001
$311010000"a%d"104000005
$1400000"head"
$1500000"foot"
