#pragma once

namespace kovra {

// A point on the Earth in degrees (WGS 84).
struct GeoPoint
{
    double lat = 0;
    double lon = 0;
    friend bool operator==(const GeoPoint &, const GeoPoint &) = default;
};

}
