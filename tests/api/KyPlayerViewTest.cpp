/*
 * Checks that a view asks its delegate for the content scale when the delegate is set and on later
 * geometry calls, and that a presented frame reaches the host's callback unchanged. The second
 * test presents from its own thread to show that the callback runs there.
 */
#include "api/KyPlayerView.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {
class ScaleCounter : public KyPlayerViewDelegate {
public:
    void updateContentScale() override { ++updates; }
    int updates = 0;
};
}  // namespace

TEST(KyPlayerViewTest, GeometryChangesAskForTheContentScale) {
    KyPlayerView view(KyRect{0, 0, 360, 640});
    EXPECT_TRUE(view.isOpaque());
    EXPECT_DOUBLE_EQ(view.contentsScale(), 1.0);
    auto counter = std::make_shared<ScaleCounter>();
    view.setDelegate(counter);
    EXPECT_EQ(counter->updates, 1);  // at once, before any layout
    view.setFrame(KyRect{0, 0, 360, 640});
    EXPECT_EQ(counter->updates, 2);  // even when the size did not change
    view.setBounds(KyRect{0, 0, 720, 1280});
    EXPECT_EQ(counter->updates, 3);
    EXPECT_DOUBLE_EQ(view.frame().width, 720);
    view.layoutSubviews();
    EXPECT_EQ(counter->updates, 4);
    counter.reset();
    view.layoutSubviews();  // a gone delegate is not called
}

TEST(KyPlayerViewTest, PresentedFramesReachTheHostOnTheDrawingThread) {
    KyPlayerView view;
    const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    view.present(pixels.data(), 2, 1, 0);  // no callback: nothing happens
    std::vector<uint8_t> got;
    std::thread::id where;
    int64_t index = -1;
    view.setFrameCallback([&](const uint8_t* rgba, int w, int h, int64_t frame) {
        // Copies 2 * 1 * 4 = 8 bytes, four per pixel; the cast makes the product size_t rather
        // than int.
        got.assign(rgba, rgba + size_t(w) * h * 4);
        where = std::this_thread::get_id();
        index = frame;
    });
    std::thread drawing([&] { view.present(pixels.data(), 2, 1, 7); });
    // Read before join(), after which get_id() gives only the empty id.
    const std::thread::id drawingId = drawing.get_id();
    drawing.join();
    // join() has ordered the callback's writes before these reads, so no lock is needed.
    EXPECT_EQ(got, pixels);
    EXPECT_EQ(index, 7);
    EXPECT_EQ(where, drawingId);
}
