// The named channels of the system, each a process-wide object created during start-up
// and destroyed at exit.
#pragma once

#include "Bss_Dbg/BSS_DBG_LogFile.h"
#include "Bss_Dbg/BSS_DBG_PerformanceLoggable.h"

namespace BSS::DBG::Channels {

DbgLogFileC& Component();              // component life cycle
DbgLogFileC& SysComponentContainer();  // component containers
DbgLogFileC& GeoidImpl();              // geoid models
DbgLogFileC& Time();
DbgLogFileC& TaskStatistics();
DbgLogFileC& Netport();
DbgLogFileC& Timer();
DbgLogFileC& NetUtil();
DbgLogFileC& TcpIpClient();
DbgLogFileC& TcpIpServer();
DbgLogFileC& MatBestFitCurve();
DbgLogFileC& MatLog();
DbgLogFileC& GnssDbgConfigurator();
PerformanceLoggableC& DbgLogFileConsumer();
PerformanceLoggableC& PerfLogTest();

}  // namespace BSS::DBG::Channels
