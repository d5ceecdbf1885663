// The edit project document, fuzzed by its structure: inputs are projects the engine wrote itself
// (the seeds, and one made here for an input that does not parse), mutated member by member
// (duplicated, dropped, reordered, retyped to another JSON kind or to an extreme number), so that
// the fuzzer reaches the loaders behind the JSON parser. Each input is loaded, drawn at a few
// frames and written back; a document the engine writes must load and write back to itself.
#include <rapidjson/document.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "FuzzUtil.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/public/KyWYEditManager.h"
#include "support/GLTestContext.h"
#include "template/JsonUtil.h"

using namespace KyEdit;

namespace {

// A project written by the engine: two composites, one shown in the other and in the root, a text
// track, groups, a keyframe and fields.
const std::string& engineProject() {
    static const std::string text = [] {
        KyWYEditManager session(KyWYOptions(64, 48, 30), false, 0u, -1);
        session.setDurationInFrame(60);
        KyWYComposite* inner = session.createComposite(32, 32, 30, nullptr);
        KyWYComposite* outer = session.createComposite(30, nullptr);
        if (inner != nullptr && outer != nullptr) {
            if (KyWYTrack* shown = outer->createMediaTrack(KyWYResource(inner), 1.0, nullptr)) {
                outer->addGroupAtIndex(-1)->addTrack(shown->trackId(), 0.0);
            }
            if (KyWYTrack* text = inner->createTextTrack(1.0, nullptr)) {
                inner->addGroupAtIndex(-1)->addTrack(text->trackId(), 0.0);
            }
            if (KyWYTrack* root = session.createMediaTrack(KyWYResource(outer), 1.5, nullptr)) {
                session.addGroupAtIndex(-1)->addTrack(root->trackId(), 0.5);
            }
        }
        if (auto* text = dynamic_cast<KyWYTextTrack*>(session.createTextTrack(2.0, nullptr))) {
            text->setContent("fuzz");
            text->addKeyframeData(KyWYKeyframeTypeOpacity, 0, KyWYVariant(0.5f), KyWYProgressInterpolatorLinear);
            session.addGroupAtIndex(-1)->addTrack(text->trackId(), 0.0);
        }
        session.addGroupAtIndex(-1)->setField("label", "g");
        return session.toJson();
    }();
    return text;
}

// Every object and array of the document, found without recursion.
std::vector<rapidjson::Value*> containers(rapidjson::Value& root) {
    std::vector<rapidjson::Value*> out;
    std::vector<rapidjson::Value*> pending{&root};
    while (!pending.empty()) {
        rapidjson::Value* v = pending.back();
        pending.pop_back();
        if (v->IsObject()) {
            out.push_back(v);
            for (auto& m : v->GetObject()) pending.push_back(&m.value);
        } else if (v->IsArray()) {
            out.push_back(v);
            for (auto& e : v->GetArray()) pending.push_back(&e);
        }
    }
    return out;
}

// A value of another kind than v: the extremes a hostile document would pick.
void retype(rapidjson::Value& v, std::mt19937& random, rapidjson::Document::AllocatorType& allocator) {
    switch (random() % 9) {
        case 0:
            v.SetNull();
            break;
        case 1:
            v.SetBool(!v.IsTrue());
            break;
        case 2:
            v.SetInt(-1);
            break;
        case 3:
            v.SetInt64(1000000000000LL);
            break;
        case 4:
            v.SetDouble(v.IsNumber() ? -v.GetDouble() * 1e6 : 0.5);
            break;
        case 5:
            v.SetString("x", allocator);
            break;
        case 6:
            v.SetObject();
            break;
        case 7:
            v.SetArray();
            break;
        default:
            v.SetInt(0);
            break;
    }
}

// One structural change of the document.
void mutate(rapidjson::Document& doc, std::mt19937& random) {
    std::vector<rapidjson::Value*> all = containers(doc);
    if (all.empty()) return;
    rapidjson::Value& c = *all[random() % all.size()];
    auto& allocator = doc.GetAllocator();
    const rapidjson::SizeType n = c.IsObject() ? c.MemberCount() : c.Size();
    if (n == 0) {
        // Something to work on in an empty container: a value the next mutations retype. (Copying
        // a container into it could nest the document deeper at every step.)
        rapidjson::Value value(static_cast<int>(random() % 3));
        if (c.IsArray()) {
            c.PushBack(value, allocator);
        } else {
            c.AddMember("name", value, allocator);
        }
        return;
    }
    const rapidjson::SizeType i = random() % n;
    const rapidjson::SizeType j = random() % n;
    const unsigned op = random() % 4;
    if (c.IsArray()) {
        rapidjson::Value* items = c.Begin();
        if (op == 0) {
            rapidjson::Value copy(items[i], allocator);
            c.PushBack(copy, allocator);
        } else if (op == 1) {
            c.Erase(items + i);
        } else if (op == 2) {
            items[i].Swap(items[j]);
        } else {
            retype(items[i], random, allocator);
        }
        return;
    }
    auto member = c.MemberBegin() + i;
    if (op == 0) {
        rapidjson::Value name(member->name, allocator);
        rapidjson::Value copy(member->value, allocator);
        c.AddMember(name, copy, allocator);
    } else if (op == 1) {
        c.EraseMember(member);
    } else if (op == 2) {
        member->value.Swap((c.MemberBegin() + j)->value);
    } else {
        retype(member->value, random, allocator);
    }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    kyfuzz::scratch();
    static const bool current = kytest::GLTestContext::instance().makeCurrent();
    (void)current;
    rapidjson::Document doc;
    if (!Orrin::Core::JsonUtil::parse(doc, reinterpret_cast<const char*>(data), size) || !doc.IsObject()) {
        const std::string& base = engineProject();
        doc.Parse(base.c_str(), base.size());
    }
    std::mt19937 random(seed);
    const unsigned changes = 1 + random() % 3;
    for (unsigned k = 0; k < changes; ++k) mutate(doc, random);
    std::string text;
    if (!Orrin::Core::JsonUtil::write(doc, text) || text.size() > maxSize) return size;
    std::copy(text.begin(), text.end(), data);
    return text.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kyfuzz::scratch();
    static const bool current = kytest::GLTestContext::instance().makeCurrent();
    (void)current;
    const std::string text(reinterpret_cast<const char*>(data), size);
    KyWYEditManager session(KyWYOptions(0, 0, 0), text, false, 0u, -1);
    FUZZ_CHECK(session.width() <= KyCompositeImpl::kMaxSide && session.height() <= KyCompositeImpl::kMaxSide);
    FUZZ_CHECK(session.frames() <= static_cast<int64_t>(KyEditManagerInternal::kMaxProjectSeconds) * 1000);
    for (int64_t frame : {int64_t{0}, session.frames() / 2, session.frames() - 1}) {
        session.setCurrentFrame(frame);
        session.draw();
    }
    const std::string saved = session.toJson();
    KyWYEditManager again(KyWYOptions(0, 0, 0), saved, false, 0u, -1);
    FUZZ_CHECK(again.loadError().empty());
    FUZZ_CHECK(again.toJson() == saved);
    again.draw();
    return 0;
}
