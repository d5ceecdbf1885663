// A recording whose writer fails while frames and sound are appended from two threads: the
// failing append reports once and returns (it never waits on its own thread), the other thread's
// appends stop quietly, and nothing is left in the temporary folder.

#include "api/template/internal/PlayerRecording.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "foundation/TempFolder.h"
#include "support/FolderFiles.h"
#include "support/TestUtil.h"

TEST(PlayerRecordingTest, FailedAppendReportsOnceWithoutWaiting) {
    const int before = kytest::fileCount(Orrin::Core::TempFolder::path());
    std::atomic<int> failures{0}, others{0};
    std::atomic<int32_t> code{0};
    auto recording = std::make_shared<PlayerRecording>(
        [&](PlayerRecording::Outcome outcome, const std::string&, const KyError& error) {
            if (outcome == PlayerRecording::Outcome::Failure) {
                ++failures;
                code = error.code;
            } else {
                ++others;
            }
        });
    ASSERT_TRUE(recording->start(160, 120, 25, false));
    std::vector<uint8_t> noise(160 * 120 * 4);
    std::mt19937 random(7);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());

    // The file-size limit of the process stands in for a full disk.
    {
        kytest::ScopedFileSizeLimit fullDisk(1);
        std::atomic<bool> done{false};
        std::thread sound([&] {
            std::vector<float> block(1024 * 2, 0.25f);
            while (!done.load()) recording->playCallback(block.data(), 1024, 2);
        });
        for (int frame = 0; frame < 2000 && recording->isRecording(); ++frame) {
            recording->appendFrame(noise.data(), 160, 120);
        }
        done = true;
        sound.join();
    }

    EXPECT_FALSE(recording->isRecording());
    EXPECT_EQ(failures.load(), 1);
    EXPECT_EQ(code.load(), 1100);
    EXPECT_EQ(others.load(), 0);
    recording->stop();        // already ended: nothing
    recording->cancel(true);  // nothing either
    EXPECT_EQ(others.load(), 0);
    EXPECT_EQ(kytest::fileCount(Orrin::Core::TempFolder::path()), before);
}
