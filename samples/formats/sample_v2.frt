@frt_orig
@i:SYS7400
Sample format, version 2: job texts, point ids, record dates, measurement values




@l:System 7400_Field
%N Sample v2
#W G
#L M
&W 1.0
&L 1.0
&C ignored
@BA"Sample export (version 2)"
@BE"End of file"
$J "Job %s by %s"211212
@_F"Points: id, date (day/month/year, the year in two digits), time, Hz, V [gon], slope distance [m], prism constant, target height [m]"
$F "%s %.0f/%.0f/%.0f (%.0f) %.0f:%.0f:%.1f %f %f %e %g %.3f"277436437439438442441440021022031058087
