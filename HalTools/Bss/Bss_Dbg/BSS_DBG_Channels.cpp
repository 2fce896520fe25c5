/*
 * Defines the accessors through which the program reaches its log channels, each owning one
 * function-local static object and returning a reference to it. An initializer at the end calls
 * them all once, so a channel exists even if nothing has logged to it yet.
 */
#include "Bss_Dbg/BSS_DBG_Channels.h"

namespace BSS::DBG::Channels {

// The static inside the function is built on the first call, exactly once even if threads race, so
// a static initializer in another source file can already use the channel.
#define BSS_DBG_CHANNEL(fn, name)       \
    DbgLogFileC& fn() {                 \
        static DbgLogFileC channel(name); \
        return channel;                 \
    }

BSS_DBG_CHANNEL(Component, "Component")
BSS_DBG_CHANNEL(SysComponentContainer, "SysComponentContainer")
BSS_DBG_CHANNEL(GeoidImpl, "GeoidImpl")
BSS_DBG_CHANNEL(Time, "Time")
BSS_DBG_CHANNEL(TaskStatistics, "TaskStatistics")
BSS_DBG_CHANNEL(Netport, "netport")
BSS_DBG_CHANNEL(Timer, "timer")
BSS_DBG_CHANNEL(NetUtil, "NetUtil")
BSS_DBG_CHANNEL(TcpIpClient, "tcp-ip-client")
BSS_DBG_CHANNEL(TcpIpServer, "tcp-ip-server")
BSS_DBG_CHANNEL(MatBestFitCurve, "MAT_BestFitCurve")
BSS_DBG_CHANNEL(MatLog, "MatLog")
BSS_DBG_CHANNEL(GnssDbgConfigurator, "GNSSDbgConfigurator")
#undef BSS_DBG_CHANNEL

PerformanceLoggableC& DbgLogFileConsumer() {
    static PerformanceLoggableC channel("DbgLogFileConsumer", 0);
    return channel;
}

PerformanceLoggableC& PerfLogTest() {
    static PerformanceLoggableC channel("PerfLogTest", 0);
    return channel;
}

namespace {
// Every channel comes into being during start-up, as the system's static channels do.
const bool g_created = [] {
    // The comma operator fixes the order of these calls. A channel that was used earlier is simply
    // returned again.
    Component(), SysComponentContainer(), GeoidImpl(), Time(), TaskStatistics(), Netport(),
        Timer(), NetUtil(), TcpIpClient(), TcpIpServer(), MatBestFitCurve(), MatLog(),
        GnssDbgConfigurator(), DbgLogFileConsumer(), PerfLogTest();
    return true;
}();
}  // namespace

}  // namespace BSS::DBG::Channels
