// The one storage factory, built before main and registered under "Vorla_StoreKS7".
// This file is linked as an object into every program that links the adapter (not taken
// from the archive), so the registration exists without any reference to it.
#include "ODM_KS7Storage.h"

namespace {
ODM::KS7StorageFactoryC s_oFactory;
}
