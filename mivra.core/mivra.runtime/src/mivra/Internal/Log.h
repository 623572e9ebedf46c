#pragma once
// Logging macros over the process-wide default logger. Each call records the source file, line
// and function. The system never installs a logger, level, pattern or sink of its own.
//
// SPDLOG_ACTIVE_LEVEL is set to trace by the build, so every call below stays compiled in.

#include <spdlog/spdlog.h>

#define MIVRA_LOG_TRACE(...) SPDLOG_TRACE(__VA_ARGS__)
#define MIVRA_LOG_DEBUG(...) SPDLOG_DEBUG(__VA_ARGS__)
#define MIVRA_LOG_WARN(...) SPDLOG_WARN(__VA_ARGS__)
#define MIVRA_LOG_ERROR(...) SPDLOG_ERROR(__VA_ARGS__)
