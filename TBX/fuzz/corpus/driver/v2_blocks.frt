@frt_orig
@i:whatever
free
free
free
free
free
@l:GPS 640_Field
#W D
#L M
&W 1
&L 1
%N Stakeout
&C 1
&P 1
$S "%s %f"101102
$F "%f"103
@_S"gh"
@AR"road"
@AT"tunnel"
@BA"head"
@BE"foot
