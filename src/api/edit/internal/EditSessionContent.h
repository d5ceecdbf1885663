#pragma once
// An edit session as the content of a TemplateRenderSession: the edit manager it builds drawing
// into the session's output (its render is what the session draws, made anew when a project
// loads), its size at the preview scale as the drawable's size, and its audio manager as the
// sound the session writes.
//
// Threading: the session's GL thread, like the session; the edit manager's own rules hold for
// whoever reaches it through edit().

#include <memory>
#include <optional>
#include <string>

#include "edit/public/KyWYOptions.h"
#include "platform/RenderSessionContent.h"

namespace KyEdit {
class KyWYEditManager;
}

class EditSessionContent : public Orrin::Core::RenderSessionContent {
public:
    // An empty edit of options, or the project text json (options of size or rate 0 take the
    // project's own).
    EditSessionContent(const KyEdit::KyWYOptions& options, std::optional<std::string> json);
    ~EditSessionContent() override;
    EditSessionContent(const EditSessionContent&) = delete;
    EditSessionContent& operator=(const EditSessionContent&) = delete;

    // Null before make and after release.
    KyEdit::KyWYEditManager* edit() const { return mEdit.get(); }
    // The edit size the session has now (a document may have given it its saved size), scaled by
    // the preview scale with the option record's own rounding.
    static void scaledSize(KyEdit::KyWYEditManager& edit, int& width, int& height);

    bool make(const Output& output) override;
    void release() override;
    Orrin::Core::RenderManager* renderManager() const override;
    // The scaled size, kept within what a renderbuffer can have (logged when it is not).
    bool outputSize(int& width, int& height) override;
    // To the frame of time; the sound follows.
    bool seek(const Orrin::Core::TimeUnit& time) override;
    void draw() override;
    void beginReadContent() override;
    void endReadContent() override;
    // The audio manager; null when the options give none.
    Sound* sound() override;

private:
    class EditSound;
    KyEdit::KyWYOptions mOptions;
    std::optional<std::string> mJson;
    std::unique_ptr<KyEdit::KyWYEditManager> mEdit;
    std::unique_ptr<EditSound> mSound;
};
