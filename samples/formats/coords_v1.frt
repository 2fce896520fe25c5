@t:FRT
@i:SYS7400
Coordinates format: converted values
free
free
free
free
@l:System 7400_Field
%N Coordinates v1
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
$1400000"Coordinates: per point the lines grid (north X, east Y, h: orthometric and ellipsoidal height, geoid undulation, WGS84 ellipsoidal height [m]), wgs and local (latitude, longitude [rad], their degrees, minutes, seconds, hemispheres), xyz (WGS84 and local Cartesian X Y Z [m]), cq (scale factor, 3D, position and height quality [m]), gnss (antenna height [m], dilutions)"
$1114000"%s grid %.4f %.4f h %.4f %.4f %.4f %.4f"00800000277008000010480080000104700800001049008000007020080000070300800000701
$1114000"%s wgs %.12f %.12f %.0f %.0f %.9f %.0f %.0f %.9f %s %s"0080000027700800000704008000007050080000070600800000710008000007120080000070700800000711008000007130080000072800800000729
$1114000"%s local %.12f %.12f %.0f %.0f %.9f %.0f %.0f %.9f"008000002770080000071600800000717008000007180080000072200800000724008000007190080000072300800000725
$1114000"%s xyz %.4f %.4f %.4f %.4f %.4f %.4f"00800000277008000007300080000073100800000732008000007330080000073400800000735
$1114000"%s cq %.6f %.9f %.9f %.9f"0080000027700800000808008000008000080000080100800000802
$1114000"%s gnss %.4f %.3f %.3f %.3f %.3f %.3f"00800000277008000010440080000042900800000430008000004310080000043200800000433
$1500000"End of file"
