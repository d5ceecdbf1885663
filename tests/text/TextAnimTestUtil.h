#pragma once
// Parsing of the small preset documents the text animation tests are written in.

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>
#include <vector>

namespace kytest {

// The parsed document; a test whose fixture does not parse fails at once.
inline rapidjson::Document json(const std::string& text) {
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    EXPECT_FALSE(doc.HasParseError()) << text;
    return doc;
}

inline void expectWeights(const std::vector<float>& actual, const std::vector<float>& expected,
                          float tolerance = 1e-5f) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "character " << i;
}

}  // namespace kytest
