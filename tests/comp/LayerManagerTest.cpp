/*
 * Checks how a layer manager keeps one flat list of layers cut into consecutive group bands. The
 * small tests build layers by hand, change the list, then compare the ids in list order and the
 * end index of groups 1 to 6. Layers are raw pointers that pass to the list when it takes them and
 * come back to the test when it lets them go, so the tests delete what they take out. The last
 * test makes the same kinds of change at random and compares the manager with a simple vector
 * model after each step.
 */
#include "comp/LayerManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "comp/CompTestUtil.h"

using namespace Orrin::Core;

namespace {

class LayerManagerTest : public kytest::CompTest {
protected:
    // A layer with an id, in no list yet; the list that takes it owns it.
    RenderLayer* make(const std::string& id) {
        auto* layer = new RenderLayer(nullptr, 0, false);
        // The id is pasted into the JSON text unescaped, so it must not hold a quote or a
        // backslash.
        rapidjson::Document d = kytest::parseJson("{\"uuid\": \"" + id + "\"}");
        layer->loadFromJson(d, nullptr);
        return layer;
    }
    // Joins the ids in list order, so one-letter ids read as the sequence itself; an empty id
    // leaves no trace in the string.
    std::string order() const {
        std::string s;
        for (RenderLayer* l : mManager->layers()) s += l->layerID();
        return s;
    }
    // End index of each group from 1 to 6. The bands lie one after another, so an empty group
    // repeats the end before it and the last number is the length of the list.
    std::vector<int> ends() const {
        std::vector<int> e;
        for (int g = 1; g <= 6; ++g) e.push_back(mManager->groupRange(static_cast<LayerGroupType>(g))[1]);
        return e;
    }
};

TEST_F(LayerManagerTest, GroupsKeepTheirBandsWhateverTheOrderOfAdding) {
    RenderLayer* a = make("A");
    mManager->addLayer(a, false, LayerGroupTypeSticker);
    mManager->addLayer(make("B"), false, LayerGroupTypeTemplate);
    EXPECT_EQ(order(), "BA");
    // Template is group 3 and sticker group 5: B ends band 3 at 1, the empty group 4 repeats that
    // 1, and A ends band 5 at 2.
    EXPECT_EQ(ends(), (std::vector<int>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(a->parentComp(), mManager.get());

    // True puts C at the start of its band; false puts D at the end of it, which is still ahead of
    // the sticker A.
    mManager->addLayer(make("C"), true, LayerGroupTypeTemplate);
    mManager->addLayer(make("D"), false, LayerGroupTypeTemplate);
    EXPECT_EQ(order(), "CBDA");
    // The index counts from the start of the band and stops at its end. With E, C, B and D in the
    // band, 99 becomes 4, so F lands before A.
    mManager->insertLayerAt(make("E"), 0, LayerGroupTypeTemplate);
    mManager->insertLayerAt(make("F"), 99, LayerGroupTypeTemplate);
    EXPECT_EQ(order(), "ECBDFA");
    // Group none and a null layer change nothing.
    std::unique_ptr<RenderLayer> refused(make("X"));
    // The list does not take this layer, so the unique_ptr must go on owning it.
    mManager->addLayer(refused.get(), false, LayerGroupTypeNone);
    mManager->addLayer(nullptr, false, LayerGroupTypeTemplate);
    EXPECT_EQ(order(), "ECBDFA");
    EXPECT_EQ(mManager->groupRange(LayerGroupTypeNone), (std::vector<int>{0, 0}));
}

TEST_F(LayerManagerTest, AddingALayerAlreadyInTheListMovesIt) {
    RenderLayer* a = make("A");
    mManager->addLayer(a, false, LayerGroupTypeTemplate);
    mManager->addLayer(make("B"), false, LayerGroupTypeTemplate);
    // A leaves the template band before it joins the filter band: the template end drops from 2 to
    // 1 and the filter end becomes 2.
    mManager->addLayer(a, false, LayerGroupTypeFilter);
    EXPECT_EQ(order(), "BA");
    EXPECT_EQ(ends(), (std::vector<int>{0, 0, 1, 2, 2, 2}));
    EXPECT_EQ(mManager->layerGroup("A"), LayerGroupTypeFilter);
}

TEST_F(LayerManagerTest, InsetAboveAndBelowUseTheReferenceGroup) {
    RenderLayer* f = make("F");
    mManager->addLayer(make("T"), false, LayerGroupTypeTemplate);
    mManager->addLayer(f, false, LayerGroupTypeFilter);
    mManager->addLayer(make("S"), false, LayerGroupTypeSticker);
    // No group is passed here: the new layer joins the band of its reference, directly after it
    // for above and directly before it for below.
    mManager->insetLayerAbove(make("a"), f);
    mManager->insetLayerBelow(make("b"), f);
    EXPECT_EQ(order(), "TbFaS");
    EXPECT_EQ(mManager->layerGroup("a"), LayerGroupTypeFilter);
    EXPECT_EQ(mManager->layerGroup("b"), LayerGroupTypeFilter);
    RenderLayer* stranger = make("Z");
    std::unique_ptr<RenderLayer> notInList(make("Y"));
    // With a reference that is not in the list the call does nothing, so the layer is still the
    // test's to delete.
    mManager->insetLayerAbove(stranger, notInList.get());
    EXPECT_EQ(order(), "TbFaS");
    delete stranger;
}

TEST_F(LayerManagerTest, RemoveClearAndSwapHandLayersBackWithoutDeleting) {
    RenderLayer* t = make("T");
    RenderLayer* f1 = make("F1");
    RenderLayer* f2 = make("F2");
    RenderLayer* s = make("S");
    mManager->addLayer(t, false, LayerGroupTypeTemplate);
    mManager->addLayer(f1, false, LayerGroupTypeFilter);
    mManager->addLayer(f2, false, LayerGroupTypeFilter);
    mManager->addLayer(s, false, LayerGroupTypeSticker);
    std::unique_ptr<RenderLayer> outsider(make("O"));
    EXPECT_FALSE(mManager->removeLayer(outsider.get()));

    // Taking out the middle band pulls the later ones forward: S moves from index 3 to index 1,
    // and the end of its band from 4 to 2.
    mManager->clearGroup(LayerGroupTypeFilter);
    EXPECT_EQ(order(), "TS");
    EXPECT_EQ(ends(), (std::vector<int>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(f1->layerID(), "F1");  // still alive: the caller owns it now
    delete f1;
    delete f2;

    // A swap exchanges the layers and leaves the bands where they are, so each layer takes over
    // the group of the other.
    mManager->swapLayer(t, s);
    EXPECT_EQ(order(), "ST");
    EXPECT_EQ(mManager->layerGroup("S"), LayerGroupTypeTemplate);

    EXPECT_TRUE(mManager->removeLayer(t));
    // T sat in the sticker band after the swap, so its removal lowers the ends of groups 5 and 6
    // from 2 to 1.
    EXPECT_EQ(ends(), (std::vector<int>{0, 0, 1, 1, 1, 1}));
    // Removal does not reset the parent: the layer still points at the manager it came from.
    EXPECT_EQ(t->parentComp(), mManager.get());
    delete t;
}

TEST_F(LayerManagerTest, LookupsByIdAtTheEdges) {
    mManager->addLayer(make("A"), false, LayerGroupTypeTemplate);
    mManager->addLayer(make(""), false, LayerGroupTypeTemplate);
    mManager->addLayer(make("C"), false, LayerGroupTypeTemplate);
    // lastLayer means the layer before the named one, not the end of the list, so the first layer
    // has none.
    EXPECT_EQ(mManager->lastLayer("A"), nullptr);
    EXPECT_EQ(mManager->nextLayer("C"), nullptr);
    EXPECT_EQ(mManager->nextLayer("A")->layerID(), "");
    EXPECT_EQ(mManager->lastLayer("C")->layerID(), "");
    // A layer with an empty id can be reached as a neighbour but not looked up by that id.
    EXPECT_EQ(mManager->layer(""), nullptr);
    EXPECT_EQ(mManager->layerGroup("nobody"), LayerGroupTypeNone);
    // Copied before clearing, because clearLayer empties the list without deleting and the
    // pointers would be lost.
    const std::vector<RenderLayer*> handedBack = mManager->layers();
    mManager->clearLayer();
    EXPECT_TRUE(mManager->layers().empty());
    for (RenderLayer* l : handedBack) delete l;
    EXPECT_EQ(ends(), (std::vector<int>{0, 0, 0, 0, 0, 0}));
}

TEST_F(LayerManagerTest, InsertingALayerAlreadyInTheListMovesIt) {
    RenderLayer* a = make("A");
    RenderLayer* b = make("B");
    RenderLayer* f = make("F");
    mManager->addLayer(a, false, LayerGroupTypeTemplate);
    mManager->addLayer(b, false, LayerGroupTypeTemplate);
    mManager->addLayer(f, false, LayerGroupTypeFilter);
    // Held twice, a layer would be drawn twice and deleted twice.
    mManager->insertLayerAt(a, 99, LayerGroupTypeTemplate);
    // A is taken out before the index is applied: the band then holds only B, 99 becomes 1, and A
    // lands behind B.
    EXPECT_EQ(order(), "BAF");
    mManager->insertLayerAt(a, 0, LayerGroupTypeFilter);
    // The string stays the same because A goes from the end of one band to the start of the next;
    // only its group shows the move.
    EXPECT_EQ(order(), "BAF");
    EXPECT_EQ(mManager->layerGroup("A"), LayerGroupTypeFilter);
    mManager->insetLayerAbove(b, f);
    EXPECT_EQ(order(), "AFB");
    mManager->insetLayerBelow(f, a);
    EXPECT_EQ(order(), "FAB");
    // A layer that is its own reference stays put, as taking it out first would leave no place to
    // insert at.
    mManager->insetLayerAbove(f, f);
    EXPECT_EQ(order(), "FAB");
    EXPECT_EQ(ends(), (std::vector<int>{0, 0, 0, 3, 3, 3}));
}

// The list against a plain model of its rules (a vector of layers, each with its group, kept in
// group order) over a long run of every kind of change, with the lookups by id across the group
// edges: the order and the group ranges stay the same.
TEST_F(LayerManagerTest, EveryChangeKeepsTheOrderOfAPlainModel) {
    struct Entry {
        RenderLayer* layer;
        int group;
    };
    // Sorted by group at all times, which bandOf relies on when it looks for a band.
    std::vector<Entry> model;
    std::vector<RenderLayer*> pool;
    for (int i = 0; i < 24; ++i) pool.push_back(make(std::string(1, static_cast<char>('a' + i))));
    auto held = [&](const RenderLayer* l) {
        return std::find_if(model.begin(), model.end(), [l](const Entry& e) { return e.layer == l; });
    };
    // Where a group's band starts and ends in the model.
    auto bandOf = [&](int g) {
        // For an empty group both loops stop at the same place, giving an empty range at the point
        // where its first layer would go.
        long start = 0;
        while (start < static_cast<long>(model.size()) && model[static_cast<size_t>(start)].group < g) ++start;
        long end = start;
        while (end < static_cast<long>(model.size()) && model[static_cast<size_t>(end)].group == g) ++end;
        return std::pair<long, long>(start, end);
    };
    // The fixed seed makes each run repeat the same steps, so a failing step number can be
    // reproduced.
    std::mt19937 random(7);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int step = 0; step < 3000; ++step) {
        RenderLayer* layer = pool[static_cast<size_t>(pick(static_cast<int>(pool.size())))];
        RenderLayer* other = pool[static_cast<size_t>(pick(static_cast<int>(pool.size())))];
        const int group = 1 + pick(6);
        const int op = pick(8);
        if (op <= 1) {  // add at the start or the end of a group, moving a layer already here
            const bool atStart = op == 0;
            // The erase has to come before bandOf, since taking the layer out can shift the band
            // it is about to join.
            if (held(layer) != model.end()) model.erase(held(layer));
            const auto [start, end] = bandOf(group);
            model.insert(model.begin() + (atStart ? start : end), Entry{layer, group});
            mManager->addLayer(layer, atStart, static_cast<LayerGroupType>(group));
        } else if (op == 2) {  // insert at an index of a group
            const unsigned long index = static_cast<unsigned long>(pick(5));
            if (held(layer) != model.end()) model.erase(held(layer));
            const auto [start, end] = bandOf(group);
            // In a band from 2 to 4, index 3 would give 5 and is cut back to 4, the end of the
            // band.
            const long at = std::min(start + static_cast<long>(index), end);
            model.insert(model.begin() + at, Entry{layer, group});
            mManager->insertLayerAt(layer, index, static_cast<LayerGroupType>(group));
        } else if (op == 3 || op == 4) {  // inset above or below another layer
            if (layer != other && held(other) != model.end()) {
                if (held(layer) != model.end()) model.erase(held(layer));
                // Looked up only after the erase, which moves later entries and makes older
                // iterators invalid.
                const auto reference = held(other);
                model.insert(reference + (op == 3 ? 1 : 0), Entry{layer, reference->group});
            }
            if (op == 3) {
                mManager->insetLayerAbove(layer, other);
            } else {
                mManager->insetLayerBelow(layer, other);
            }
        } else if (op == 5) {
            // Noted before the erase, because it is also the result that removeLayer has to
            // return.
            const bool here = held(layer) != model.end();
            if (here) model.erase(held(layer));
            EXPECT_EQ(mManager->removeLayer(layer), here);
        } else if (op == 6) {
            const auto ia = held(layer);
            const auto ib = held(other);
            // Only the pointers change places; the groups belong to the positions, which keeps the
            // model sorted.
            if (ia != model.end() && ib != model.end()) std::swap(ia->layer, ib->layer);
            mManager->swapLayer(layer, other);
        } else if (pick(4) == 0) {
            // Reached in about one step in 32, so the bands have time to fill up between two
            // clears.
            model.erase(
                std::remove_if(model.begin(), model.end(), [group](const Entry& e) { return e.group == group; }),
                model.end());
            mManager->clearGroup(static_cast<LayerGroupType>(group));
        }
        std::vector<RenderLayer*> expected;
        for (const Entry& e : model) expected.push_back(e.layer);
        // Stops at the first difference, as later steps would only carry it along.
        ASSERT_EQ(mManager->layers(), expected) << "step " << step << ", change " << op;
        for (int g = 1; g <= 6; ++g) {
            const auto [start, end] = bandOf(g);
            ASSERT_EQ(mManager->groupRange(static_cast<LayerGroupType>(g)),
                      (std::vector<int>{static_cast<int>(start), static_cast<int>(end)}))
                << "step " << step << ", group " << g;
        }
        const auto at = held(layer);
        const std::string& id = layer->layerID();
        // Neighbours are taken from the whole list, so the next layer may be in another group. A
        // layer outside the list has group none and no neighbours.
        EXPECT_EQ(mManager->layerGroup(id), at == model.end() ? LayerGroupTypeNone : at->group);
        EXPECT_EQ(mManager->nextLayer(id), at == model.end() || at + 1 == model.end() ? nullptr : std::next(at)->layer);
        EXPECT_EQ(mManager->lastLayer(id), at == model.end() || at == model.begin() ? nullptr : std::prev(at)->layer);
    }
    // The layers out of the list are the test's to delete.
    const std::vector<RenderLayer*> kept = mManager->layers();
    for (RenderLayer* l : pool) {
        // The ones still in the list belong to the manager; deleting them here would free them
        // twice.
        if (std::find(kept.begin(), kept.end(), l) == kept.end()) delete l;
    }
}

}  // namespace
