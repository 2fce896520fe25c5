/*
 * Stores total-station data for sample applications in two stages and writes matching manifest
 * lines. First write() creates the instrument and, for each described set-up, the set-up object
 * with its correction and calibration; it keeps pointers to them in shared state. Then apply()
 * reads that state to give an application its set-up and to create its measurements, so it fails
 * if write() has not run. The hooks returned by writer(), setupOnly() and measured() wrap these
 * two calls for code that runs them later. Set-ups and points are chosen by position within the
 * set, while the manifest uses run-wide or job-wide numbers.
 */
#include "SampleOts.h"

#include <cstdio>
#include <stdexcept>

#include "ODM_DbDatabase.h"
#include "ODM_DbEntities.h"
#include "ODM_DbGenericResult.h"
#include "SDI_OTSData.h"

namespace SAMPLE {
namespace {

// Manifest indices, unique in the run (the harness finds objects by them, not by position).
struct CountersT {
    // Each kind counts separately from 0, and nothing resets the counts, so a second OtsC
    // continues where the first stopped.
    uint64_t instruments = 0, setups = 0, measurements = 0;
};
CountersT& counters() {
    static CountersT c;
    return c;
}


}  // namespace

// What the extra hook stored, for the decorations that run after it.
struct OtsC::StoredT {
    // Plain pointers that this struct never deletes; they must stay usable until the last apply().
    // One instrument serves every set-up of the object.
    ODM::DbInstrumentInfoC* instrument = nullptr;
    struct SetupT {
        ODM::DbOTSInstrumentSetupC* setup = nullptr;
        ODM::DbOTSCorrectionC* correction = nullptr;
        ODM::DbOTSCalibrationC* calibration = nullptr;
        // The manifest number, not the position in setups: if an earlier OtsC wrote two set-ups,
        // this object's first has position 0 but index 2.
        uint64_t index = 0;
    };
    std::vector<SetupT> setups;
    std::vector<ODM::DbTechnicalPointC*> points;
    // Added to a position in the set to get the point's index in the job: base 20 and position 1
    // give 21.
    int pointBase = 0;
    // A copy of the context's manifest writer, because apply() has no context of its own. Whatever
    // it refers to must outlive the decorations.
    std::function<void(const char*, uint64_t, const std::string&, const std::string&)> put;
    ODM::DbDatabaseC* database = nullptr;
};

// Target height, generic result and ownTarget keep their defaults; chain averaged(), twoFace() or
// owningTarget() to set the last two.
OtsMeasurementT face(int target, uint32_t faceNumber, double hz, double v, double distance, double time) {
    OtsMeasurementT m;
    m.target = target;
    m.face = faceNumber;
    m.time = time;
    m.mask = 1u | 2u | 4u;
    m.hz = hz;
    m.v = v;
    m.distance = distance;
    return m;
}

// The hook holds a shared pointer, so the object outlives the maker function that created it. The
// object must therefore be owned by a shared_ptr already, as with make_shared; otherwise
// shared_from_this() throws.
std::function<void(ExtraContextT&)> OtsC::writer() {
    std::shared_ptr<OtsC> self = shared_from_this();
    return [self](ExtraContextT& context) { self->write(context); };
}

// With an empty list the measurement loop in apply() does nothing, and only the set-up and
// instrument are assigned.
std::function<void(ODM::DbApplicationC&)> OtsC::setupOnly(int setup) { return measured(setup, {}); }

// The measurements move into the hook, so the caller's list need not survive. The application's
// index is asked for when the hook runs, not when it is made.
std::function<void(ODM::DbApplicationC&)> OtsC::measured(int setup, std::vector<OtsMeasurementT> measurements) {
    std::shared_ptr<OtsC> self = shared_from_this();
    return [self, setup, measurements = std::move(measurements)](ODM::DbApplicationC& app) {
        self->apply(app, decoratedApplication(), setup, measurements);
    };
}

// Starts from fresh state, so after a second call apply() works with the objects of that call
// only. Points must be stored beforehand, because set-ups refer to them.
void OtsC::write(ExtraContextT& c) {
    m_stored = std::make_shared<StoredT>();
    StoredT& stored = *m_stored;
    stored.points = c.points;
    stored.pointBase = c.pointBase;
    stored.put = c.put;
    // Only the address is kept: the database must outlive every later apply().
    stored.database = &c.database;

    ODM::InstrumentInfoDataC info;
    info.m_wstrInstrumentType = m_type;
    info.m_wstrInstrumentSerialNum = m_serial;
    stored.instrument = ODM::DbInstrumentInfoC::create(c.database);
    stored.instrument->setInstrumentInfoData(SDI::InstrumentInfoDataC(info));
    const uint64_t instrument = counters().instruments++;
    c.put("otsinstrument", instrument, "type", m_type);
    c.put("otsinstrument", instrument, "serial", m_serial);

    for (const OtsSetupT& s : m_setups) {
        // The check precedes the creation of this set-up's objects, but the instrument and earlier
        // set-ups exist by then. With three points, stations 0 to 2 pass.
        if (s.station < 0 || static_cast<size_t>(s.station) >= c.points.size())
            throw std::runtime_error("sample set-up station out of range");
        StoredT::SetupT out;
        out.index = counters().setups++;
        out.setup = ODM::DbOTSInstrumentSetupC::create(c.database);
        ODM::OTSSetupDataC data;
        data.m_dTime = s.time;
        data.m_ucSetupMethod = s.method;
        data.m_dOrientationCorrection = s.orientationCorrection;
        data.m_fInstrumentHeight = s.instrumentHeight;
        out.setup->setSetupData(SDI::OTSSetupDataC(data));
        out.setup->setStationPoint(ODM::DbTechnicalPointRefC(c.points[static_cast<size_t>(s.station)]));
        out.setup->setInstrumentInfo(ODM::DbInstrumentInfoRefC(stored.instrument));

        // The correction takes its time from the set-up, both in its data and on the object
        // itself.
        ODM::OTSCorrectionDataC correction;
        correction.m_dTime = s.time;
        correction.m_dValue5 = s.temperature;
        correction.m_dValue7 = s.pressure;
        correction.m_fPpm1 = s.ppm[0];
        correction.m_fPpm2 = s.ppm[1];
        correction.m_fPpm3 = s.ppm[2];
        correction.m_fPpm4 = s.ppm[3];
        out.correction = ODM::DbOTSCorrectionC::create(c.database);
        out.correction->setCorrectionData(SDI::OTSCorrectionDataC(correction));
        out.correction->setTime(s.time);

        // The ten values are passed by position. The first is the calibration's own time, which is
        // not copied from the set-up and stays 0 unless the caller fills it.
        const auto& v = s.calibration;
        out.calibration = ODM::DbOTSCalibrationC::create(c.database);
        out.calibration->setCalibrationData(SDI::OTSCalibrationDataC(
            ODM::OTSCalibrationDataC(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9])));
        // The calibration refers to the instrument, not to its set-up; apply() brings set-up,
        // correction and calibration together on each measurement.
        out.calibration->setInstrumentInfo(ODM::DbInstrumentInfoRefC(stored.instrument));

        const uint64_t i = out.index;
        c.put("otssetup", i, "instrument", std::to_string(instrument));
        c.put("otssetup", i, "station", std::to_string(c.pointBase + s.station));
        c.put("otssetup", i, "height", hexReal(s.instrumentHeight));
        c.put("otssetup", i, "time", hexReal(s.time));
        c.put("otssetup", i, "orientation", hexReal(s.orientationCorrection));
        c.put("otssetup", i, "method", std::to_string(s.method));
        c.put("otssetup", i, "temperature", hexReal(s.temperature));
        c.put("otssetup", i, "pressure", hexReal(s.pressure));
        for (int k = 0; k < 4; ++k) c.put("otssetup", i, "ppm" + std::to_string(k + 1), hexReal(s.ppm[static_cast<size_t>(k)]));
        for (int k = 0; k < 10; ++k)
            c.put("otssetup", i, "calibration" + std::to_string(k + 1), hexReal(v[static_cast<size_t>(k)]));
        // Appending in the order of m_setups makes the position here equal to the number that
        // setup() returned, which apply() uses to look it up.
        stored.setups.push_back(out);
    }
}

// appIndex goes only into manifest lines. The application is linked by reference, so it must be an
// object of the same database that write() used.
void OtsC::apply(ODM::DbApplicationC& app, uint64_t appIndex, int setup,
                 const std::vector<OtsMeasurementT>& measurements) {
    if (!m_stored) throw std::runtime_error("sample set-ups not written: set the set's extra to OtsC::writer()");
    StoredT& stored = *m_stored;
    if (setup < 0 || static_cast<size_t>(setup) >= stored.setups.size())
        throw std::runtime_error("sample set-up out of range");
    const StoredT::SetupT& s = stored.setups[static_cast<size_t>(setup)];
    app.setOTSInstrumentSetup(ODM::DbOTSInstrumentSetupRefC(s.setup));
    app.setInstrumentInfo(ODM::DbInstrumentInfoRefC(stored.instrument));
    stored.put("otsapp", appIndex, "setup", std::to_string(s.index));

    for (const OtsMeasurementT& m : measurements) {
        // A target left at its default of -1 ends here. Measurements earlier in the list have been
        // created by then, so the exception must keep the caller from committing.
        if (m.target < 0 || static_cast<size_t>(m.target) >= stored.points.size())
            throw std::runtime_error("sample measurement target out of range");
        ODM::DbTechnicalPointC* target = stored.points[static_cast<size_t>(m.target)];
        ODM::DbOTSMeasurementC* out = ODM::DbOTSMeasurementC::create(*stored.database);
        out->setApplication(ODM::DbApplicationRefC(&app));
        out->setOTSInstrumentSetup(ODM::DbOTSInstrumentSetupRefC(s.setup));
        // Correction and calibration come from the chosen set-up, so measurements on one set-up
        // share the same two objects.
        out->setOTSCorrection(ODM::DbOTSCorrectionRefC(s.correction));
        out->setOTSCalibration(ODM::DbOTSCalibrationRefC(s.calibration));
        out->setTargetPoint(ODM::DbTechnicalPointRefC(target));
        ODM::OTSMeasDataC data;
        // The mask is stored as given and filters nothing: with mask 3 the distance is still
        // stored and listed, only its validity bit is missing.
        data.m_ulValidityMask = m.mask;
        data.m_dTime = m.time;
        data.m_dHzAngle = m.hz;
        data.m_dVAngle = m.v;
        data.m_dValueBit4 = m.distance;
        data.m_fFloatValue = m.targetHeight;
        data.m_ulFace = m.face;
        out->setMeasData(SDI::OTSMeasDataC(data));
        // Set type and entries together, as withResult() does: the type decides whether a result
        // is stored, while the otsmeas1 lines below follow the entries.
        if (!m.resultType.empty()) storeResult(out->getGenericResult(m.resultType.c_str()), m.result, stored.points);
        if (m.ownTarget) target->setApplication(ODM::DbApplicationRefC(&app));

        const uint64_t i = counters().measurements++;
        stored.put("otsmeas", i, "app", std::to_string(appIndex));
        stored.put("otsmeas", i, "setup", std::to_string(s.index));
        stored.put("otsmeas", i, "target", std::to_string(stored.pointBase + m.target));
        stored.put("otsmeas", i, "face", std::to_string(m.face));
        stored.put("otsmeas", i, "time", hexReal(m.time));
        stored.put("otsmeas", i, "hz", hexReal(m.hz));
        stored.put("otsmeas", i, "v", hexReal(m.v));
        stored.put("otsmeas", i, "distance", hexReal(m.distance));
        stored.put("otsmeas", i, "mask", std::to_string(m.mask));
        stored.put("otsmeas", i, "targetheight", hexReal(m.targetHeight));
        // The dash keeps the value field filled when there is no result type.
        stored.put("otsmeas", i, "resulttype", m.resultType.empty() ? "-" : m.resultType);
        stored.put("otsmeas", i, "owntarget", m.ownTarget ? "1" : "0");
        for (const EntryT& e : m.result)
            stored.put("otsmeas1", i, manifestKey(e.key), manifestValue(e.value, stored.pointBase));
    }
}

}  // namespace SAMPLE
