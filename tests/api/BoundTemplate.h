#pragma once
// A KyTemplate bound to a render session drawn on the test's own thread: what a template player
// or renderer binds, without their threads, so that a test can act on the running template and
// draw (or export) frames in between.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "api/template/KyTemplate.h"
#include "api/template/internal/TemplateSessionContent.h"
#include "platform/Mp4Writer.h"
#include "platform/TemplateRenderSession.h"
#include "support/TestUtil.h"

namespace kytest {

inline std::unique_ptr<Orrin::Core::TemplateRenderSession> bindTemplate(
    const std::shared_ptr<KyTemplate>& t, std::optional<Orrin::Core::Mp4WriterSettings> writer = std::nullopt) {
    Orrin::Core::TemplateRenderSession::Options options;
    options.width = static_cast<int>(t->getOutputWidth());
    options.height = static_cast<int>(t->getOutputHeight());
    options.writer = std::move(writer);
    return Orrin::Core::TemplateRenderSession::create(std::make_unique<TemplateSessionContent>(t), options);
}

// A template folder of config.json text json at dir (made when missing).
inline std::string writeTemplate(const std::string& dir, const std::string& json) {
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    const std::string folder = dir + "/";
    return writeText(folder + "config.json", json) ? folder : std::string();
}

}  // namespace kytest
