@frt_orig

free
free
free
free
free
@l:System 7400_Field
#W X
#L X
&W 1
&L 1
$S "%.1f"001
$M "%s"
$O "%d"002003
@_C"c"
