#pragma once
// Test helper: captures what the system logs through the default logger while it lives.

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace MivraTest {

struct LogLine {
    spdlog::level::level_enum level;
    std::string message;
    std::string function;  // the function that logged the line
};

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<LogLine> lines;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        lines.push_back({msg.level, std::string(msg.payload.begin(), msg.payload.end()),
                         msg.source.funcname ? msg.source.funcname : ""});
    }
    void flush_() override {}
};

// Installs a capturing default logger at trace level; restores the previous one on destruction.
class LogCapture {
public:
    LogCapture() : previous_(spdlog::default_logger()), sink_(std::make_shared<CaptureSink>()) {
        auto logger = std::make_shared<spdlog::logger>("mivra-test", sink_);
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogLine>& lines() const { return sink_->lines; }

    // Number of captured lines at `level` whose message equals `message`.
    size_t count(spdlog::level::level_enum level, const std::string& message) const {
        size_t n = 0;
        for (const auto& l : sink_->lines)
            if (l.level == level && l.message == message) ++n;
        return n;
    }

    bool contains(const std::string& fragment) const {
        for (const auto& l : sink_->lines)
            if (l.message.find(fragment) != std::string::npos) return true;
        return false;
    }

    void clear() { sink_->lines.clear(); }

private:
    std::shared_ptr<spdlog::logger> previous_;
    std::shared_ptr<CaptureSink> sink_;
};

}  // namespace MivraTest
