// The shapes that concrete filter kinds of several families share, over DbFilterT: a pair of
// status masks taken in a narrow width and held in 32 bits; one value with an excluding flag;
// one typed reference. A kind is then one line naming its family, its object-layer class and
// its accessors.
#pragma once

#include <cstdint>

#include "ODM_DbFilterBase.h"
#include "ODM_DbRefs.h"

namespace ODM {

// First and second status mask, given as MaskT (the family's width) and read back as the
// held 32-bit words.
template <class Self, class Base, class Impl, class MaskT>
class DbMaskPairFilterT : public DbFilterT<Self, Base, Impl> {
public:
    explicit DbMaskPairFilterT(Impl* impl) : DbFilterT<Self, Base, Impl>(impl) {}
    DbMaskPairFilterT(MaskT first, MaskT second) { this->SetImpl(new Impl(first, second)); }

    void setFirstMask(MaskT m) { this->GetImpl()->setFirstMask(m); }
    uint32_t getFirstMask() const { return this->GetImpl()->getFirstMask(); }
    void setSecondMask(MaskT m) { this->GetImpl()->setSecondMask(m); }
    uint32_t getSecondMask() const { return this->GetImpl()->getSecondMask(); }
};

#define ODM_API_MASK_PAIR_KIND(Kind, Family, MaskT)                                               \
    class Db##Kind##C final : public DbMaskPairFilterT<Db##Kind##C, Db##Family##FilterC, Kind##C, MaskT> { \
    public:                                                                                       \
        using DbMaskPairFilterT::DbMaskPairFilterT;                                               \
    };

// One 32-bit value (the wrapper's accessor Acc over the object layer's ImplAcc) and the mode
// flag. Flag EXCLUDING adds setExcluding/isExcluding; FIXED leaves the flag to the constructor.
#define ODM_API_VALUE_KIND_FLAG_EXCLUDING                                                       \
    void setExcluding(bool excluding) { GetImpl()->setModeFlag(excluding ? 1 : 0); }             \
    bool isExcluding() const { return GetImpl()->getModeFlag() != 0; }
#define ODM_API_VALUE_KIND_FLAG_FIXED
#define ODM_API_VALUE_KIND(Kind, Impl, Family, Acc, ImplAcc, Flag)                              \
    class Db##Kind##C final : public DbFilterT<Db##Kind##C, Db##Family##FilterC, Impl##C> {      \
    public:                                                                                      \
        using DbFilterT::DbFilterT;                                                              \
        Db##Kind##C(uint32_t value, bool excluding) { SetImpl(new Impl##C(value, excluding ? 1 : 0)); } \
        void set##Acc(uint32_t v) { GetImpl()->set##ImplAcc(v); }                                \
        uint32_t get##Acc() const { return GetImpl()->get##ImplAcc(); }                          \
        ODM_API_VALUE_KIND_FLAG_##Flag                                                           \
    };

// One reference to a parent of class RefStem, read and written under the object layer's own
// accessor name Acc (a getter hands out a new reference wrapper by value).
#define ODM_API_REF_KIND(Kind, Impl, Family, RefStem, Acc)                                         \
    class Db##Kind##C final : public DbFilterT<Db##Kind##C, Db##Family##FilterC, Impl##C> {        \
    public:                                                                                        \
        using DbFilterT::DbFilterT;                                                                \
        explicit Db##Kind##C(const Db##RefStem##RefC& ref) { SetImpl(new Impl##C(ref.requireImpl())); } \
        void set##Acc(const Db##RefStem##RefC& ref) { GetImpl()->set##Acc(ref.requireImpl()); }     \
        Db##RefStem##RefC get##Acc() const {                                                       \
            return Db##RefStem##RefC(new d_RefC<RefStem##C>(GetImpl()->get##Acc()));              \
        }                                                                                          \
    };

}  // namespace ODM
