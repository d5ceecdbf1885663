#include "comp/LayerManager.h"

#include <gtest/gtest.h>

#include <map>

#include "comp/CompTestUtil.h"

using namespace Orrin::Core;

namespace {

class LayerManagerTest : public kytest::CompTest {
protected:
    // A layer with an id, in no list yet; the list that takes it owns it.
    RenderLayer* make(const std::string& id) {
        auto* layer = new RenderLayer(nullptr, 0, false);
        rapidjson::Document d = kytest::parseJson("{\"uuid\": \"" + id + "\"}");
        layer->loadFromJson(d, nullptr);
        return layer;
    }
    std::string order() const {
        std::string s;
        for (RenderLayer* l : mManager->layers()) s += l->layerID();
        return s;
    }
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
    EXPECT_EQ(ends(), (std::vector<int>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(a->parentComp(), mManager.get());

    mManager->addLayer(make("C"), true, LayerGroupTypeTemplate);
    mManager->addLayer(make("D"), false, LayerGroupTypeTemplate);
    EXPECT_EQ(order(), "CBDA");
    mManager->insertLayerAt(make("E"), 0, LayerGroupTypeTemplate);
    mManager->insertLayerAt(make("F"), 99, LayerGroupTypeTemplate);
    EXPECT_EQ(order(), "ECBDFA");
    // Group none and a null layer change nothing.
    std::unique_ptr<RenderLayer> refused(make("X"));
    mManager->addLayer(refused.get(), false, LayerGroupTypeNone);
    mManager->addLayer(nullptr, false, LayerGroupTypeTemplate);
    EXPECT_EQ(order(), "ECBDFA");
    EXPECT_EQ(mManager->groupRange(LayerGroupTypeNone), (std::vector<int>{0, 0}));
}

TEST_F(LayerManagerTest, AddingALayerAlreadyInTheListMovesIt) {
    RenderLayer* a = make("A");
    mManager->addLayer(a, false, LayerGroupTypeTemplate);
    mManager->addLayer(make("B"), false, LayerGroupTypeTemplate);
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
    mManager->insetLayerAbove(make("a"), f);
    mManager->insetLayerBelow(make("b"), f);
    EXPECT_EQ(order(), "TbFaS");
    EXPECT_EQ(mManager->layerGroup("a"), LayerGroupTypeFilter);
    EXPECT_EQ(mManager->layerGroup("b"), LayerGroupTypeFilter);
    RenderLayer* stranger = make("Z");
    std::unique_ptr<RenderLayer> notInList(make("Y"));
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

    mManager->clearGroup(LayerGroupTypeFilter);
    EXPECT_EQ(order(), "TS");
    EXPECT_EQ(ends(), (std::vector<int>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(f1->layerID(), "F1");  // still alive: the caller owns it now
    delete f1;
    delete f2;

    mManager->swapLayer(t, s);
    EXPECT_EQ(order(), "ST");
    EXPECT_EQ(mManager->layerGroup("S"), LayerGroupTypeTemplate);

    EXPECT_TRUE(mManager->removeLayer(t));
    EXPECT_EQ(ends(), (std::vector<int>{0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(t->parentComp(), mManager.get());
    delete t;
}

TEST_F(LayerManagerTest, LookupsByIdAtTheEdges) {
    mManager->addLayer(make("A"), false, LayerGroupTypeTemplate);
    mManager->addLayer(make(""), false, LayerGroupTypeTemplate);
    mManager->addLayer(make("C"), false, LayerGroupTypeTemplate);
    EXPECT_EQ(mManager->lastLayer("A"), nullptr);
    EXPECT_EQ(mManager->nextLayer("C"), nullptr);
    EXPECT_EQ(mManager->nextLayer("A")->layerID(), "");
    EXPECT_EQ(mManager->lastLayer("C")->layerID(), "");
    EXPECT_EQ(mManager->layer(""), nullptr);
    EXPECT_EQ(mManager->layerGroup("nobody"), LayerGroupTypeNone);
    const std::vector<RenderLayer*> handedBack = mManager->layers();
    mManager->clearLayer();
    EXPECT_TRUE(mManager->layers().empty());
    for (RenderLayer* l : handedBack) delete l;
    EXPECT_EQ(ends(), (std::vector<int>{0, 0, 0, 0, 0, 0}));
}

}  // namespace
