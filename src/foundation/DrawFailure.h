#pragma once
// What went wrong while a job drew: the first file that could not be decoded as it was needed,
// as "<file>: <why>". A picture decodes only when it is first drawn, after every check made before
// the work; its failure would otherwise be a log line in a job that ends as a success. The job
// (a render session) makes one record and opens a scope on its thread while it draws; the picture
// loader reports into the calling thread's record, and the frame cache's workers open the scope
// of the drawing that queued them. The job reads the record after each frame and fails with it.
//
// Threading: a record is written and read from any thread (it locks itself); a scope belongs to
// the thread that opened it and must be closed on it, innermost first.

#include <memory>
#include <mutex>
#include <string>

namespace Orrin::Core {

class DrawFailure {
public:
    // Keeps the first failure reported, the file and why; later ones are only logged by their
    // reporters.
    void record(const std::string& file, const std::string& why);
    // The first failure as "<file>: <why>"; empty when none.
    std::string first() const;
    // The file of the first failure; empty when none.
    std::string file() const;
    bool failed() const;

    // The record the calling thread's work reports into; null outside any scope.
    static std::shared_ptr<DrawFailure> current();
    // Records a failure in the calling thread's record; false (nothing recorded) outside any scope.
    static bool report(const std::string& file, const std::string& why);

    // Makes a record the calling thread's for its life (null: none); the one before comes back at
    // its end.
    class Scope {
    public:
        explicit Scope(std::shared_ptr<DrawFailure> record);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<DrawFailure> mPrevious;
    };

private:
    mutable std::mutex mMutex;
    std::string mFile;
    std::string mWhy;
};

}  // namespace Orrin::Core
