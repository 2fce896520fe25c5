#include "TabrixPC.h"

#include "TBX_CoordSys.h"

int32_t TabrixPC::convertJob(const char*, const char*, const char*, const char*, const char*,
                             const char*, int16_t, int16_t, int16_t, int16_t, int16_t) {
    // Not available in this build: the conversion needs the database stack.
    return 1;
}

int32_t TabrixPC::writeJobList(const char*, const char*) {
    // Not available in this build: the job list needs the database stack.
    return 1;
}

int32_t TabrixPC::checkGeoidModel(const char* geoidLocation) {
    return TBX::checkGeoidModel(m_coordSys, geoidLocation, m_useDefaults);
}

int32_t TabrixPC::checkLgrmModel(const char* lgrmLocation) {
    return TBX::checkLgrmModel(m_coordSys, lgrmLocation, m_useDefaults);
}

void TabrixPC::setDefaultTransformationSet() { TBX::setDefaultTransformationSet(m_coordSys); }
