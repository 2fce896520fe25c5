// The two writes of the point mappers that the unit of work calls besides the frame: an
// abstract point stored alone, and an abstract point with its technical point as one
// combined record (both parts under the technical point's key).
#pragma once

#include <typeinfo>

namespace ODM {

class AbstractPointC;
class TechnicalPointC;
class KS7StorageC;

struct KS7PointMappersC {
    // 40001 "KS7_Add()" when the store refuses; the point takes the key the store gave it.
    static void insertRecord(KS7StorageC& storage, AbstractPointC* point);
    // 20003 "AP or TP is NULL\n"; 40001 "KS7_Add( AP + TP: combi-record )".
    static void addCombined(KS7StorageC& storage, AbstractPointC* abstractPoint, TechnicalPointC* techPoint);
};

// The object as a P (a point class), or null: an object of exactly that class is taken
// without the search of a dynamic cast, as every point of a commit is.
template <class P, class O>
P* pointCast(O* object) {
    if (!object) return nullptr;
    if (typeid(*object) == typeid(P)) return static_cast<P*>(object);
    return dynamic_cast<P*>(object);
}

}  // namespace ODM
