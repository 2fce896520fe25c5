// The one storage factory, built before main and registered under "Vorla_StoreKS7", and
// the GNSS raw-record reader handed to the connection code, which installs it as the record
// store's reader callback. This file is linked as an object into every program that links
// the adapter (not taken from the archive), so both exist without any reference to them.
#include "ODM_Database.h"
#include "ODM_GpsRawRecordReader.h"
#include "ODM_KS7Storage.h"

namespace {
ODM::KS7StorageFactoryC s_oFactory;
const bool s_bReader = [] {
    ODM::ConnectionC::setRawReaderFunction(reinterpret_cast<void*>(&ODM::GpsRawRecordReaderC::entry));
    return true;
}();
}  // namespace
