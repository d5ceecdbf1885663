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
        for (RenderLayer* l : manager_->layers()) s += l->layerID();
        return s;
    }
    std::vector<int> ends() const {
        std::vector<int> e;
        for (int g = 1; g <= 6; ++g) e.push_back(manager_->groupRange(static_cast<LayerGroupType>(g))[1]);
        return e;
    }
};

TEST_F(LayerManagerTest, GroupsKeepTheirBandsWhateverTheOrderOfAdding) {
    RenderLayer* a = make("A");
    manager_->addLayer(a, false, LayerGroupTypeSticker);
    manager_->addLayer(make("B"), false, LayerGroupTypeTemplate);
    EXPECT_EQ(order(), "BA");
    EXPECT_EQ(ends(), (std::vector<int>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(a->parentComp(), manager_.get());

    manager_->addLayer(make("C"), true, LayerGroupTypeTemplate);
    manager_->addLayer(make("D"), false, LayerGroupTypeTemplate);
    EXPECT_EQ(order(), "CBDA");
    manager_->insertLayerAt(make("E"), 0, LayerGroupTypeTemplate);
    manager_->insertLayerAt(make("F"), 99, LayerGroupTypeTemplate);
    EXPECT_EQ(order(), "ECBDFA");
    // Group none and a null layer change nothing.
    std::unique_ptr<RenderLayer> refused(make("X"));
    manager_->addLayer(refused.get(), false, LayerGroupTypeNone);
    manager_->addLayer(nullptr, false, LayerGroupTypeTemplate);
    EXPECT_EQ(order(), "ECBDFA");
    EXPECT_EQ(manager_->groupRange(LayerGroupTypeNone), (std::vector<int>{0, 0}));
}

TEST_F(LayerManagerTest, AddingALayerAlreadyInTheListMovesIt) {
    RenderLayer* a = make("A");
    manager_->addLayer(a, false, LayerGroupTypeTemplate);
    manager_->addLayer(make("B"), false, LayerGroupTypeTemplate);
    manager_->addLayer(a, false, LayerGroupTypeFilter);
    EXPECT_EQ(order(), "BA");
    EXPECT_EQ(ends(), (std::vector<int>{0, 0, 1, 2, 2, 2}));
    EXPECT_EQ(manager_->layerGroup("A"), LayerGroupTypeFilter);
}

TEST_F(LayerManagerTest, InsetAboveAndBelowUseTheReferenceGroup) {
    RenderLayer* f = make("F");
    manager_->addLayer(make("T"), false, LayerGroupTypeTemplate);
    manager_->addLayer(f, false, LayerGroupTypeFilter);
    manager_->addLayer(make("S"), false, LayerGroupTypeSticker);
    manager_->insetLayerAbove(make("a"), f);
    manager_->insetLayerBelow(make("b"), f);
    EXPECT_EQ(order(), "TbFaS");
    EXPECT_EQ(manager_->layerGroup("a"), LayerGroupTypeFilter);
    EXPECT_EQ(manager_->layerGroup("b"), LayerGroupTypeFilter);
    RenderLayer* stranger = make("Z");
    std::unique_ptr<RenderLayer> notInList(make("Y"));
    manager_->insetLayerAbove(stranger, notInList.get());
    EXPECT_EQ(order(), "TbFaS");
    delete stranger;
}

TEST_F(LayerManagerTest, RemoveClearAndSwapHandLayersBackWithoutDeleting) {
    RenderLayer* t = make("T");
    RenderLayer* f1 = make("F1");
    RenderLayer* f2 = make("F2");
    RenderLayer* s = make("S");
    manager_->addLayer(t, false, LayerGroupTypeTemplate);
    manager_->addLayer(f1, false, LayerGroupTypeFilter);
    manager_->addLayer(f2, false, LayerGroupTypeFilter);
    manager_->addLayer(s, false, LayerGroupTypeSticker);
    std::unique_ptr<RenderLayer> outsider(make("O"));
    EXPECT_FALSE(manager_->removeLayer(outsider.get()));

    manager_->clearGroup(LayerGroupTypeFilter);
    EXPECT_EQ(order(), "TS");
    EXPECT_EQ(ends(), (std::vector<int>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(f1->layerID(), "F1");  // still alive: the caller owns it now
    delete f1;
    delete f2;

    manager_->swapLayer(t, s);
    EXPECT_EQ(order(), "ST");
    EXPECT_EQ(manager_->layerGroup("S"), LayerGroupTypeTemplate);

    EXPECT_TRUE(manager_->removeLayer(t));
    EXPECT_EQ(ends(), (std::vector<int>{0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(t->parentComp(), manager_.get());
    delete t;
}

TEST_F(LayerManagerTest, LookupsByIdAtTheEdges) {
    manager_->addLayer(make("A"), false, LayerGroupTypeTemplate);
    manager_->addLayer(make(""), false, LayerGroupTypeTemplate);
    manager_->addLayer(make("C"), false, LayerGroupTypeTemplate);
    EXPECT_EQ(manager_->lastLayer("A"), nullptr);
    EXPECT_EQ(manager_->nextLayer("C"), nullptr);
    EXPECT_EQ(manager_->nextLayer("A")->layerID(), "");
    EXPECT_EQ(manager_->lastLayer("C")->layerID(), "");
    EXPECT_EQ(manager_->layer(""), nullptr);
    EXPECT_EQ(manager_->layerGroup("nobody"), LayerGroupTypeNone);
    const std::vector<RenderLayer*> handedBack = manager_->layers();
    manager_->clearLayer();
    EXPECT_TRUE(manager_->layers().empty());
    for (RenderLayer* l : handedBack) delete l;
    EXPECT_EQ(ends(), (std::vector<int>{0, 0, 0, 0, 0, 0}));
}

}  // namespace
