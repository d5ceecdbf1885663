// Banded matrix: where each entry lives, band lengths, and the two faults of writes outside the
// bands and of assignment to itself.

#include <gtest/gtest.h>

#include <thread>

#include "mesh/wml/BandedMatrix.h"

namespace {

using Orrin::Core::Wml::BandedMatrix;

TEST(WmlBandedMatrix, OneByOneWithoutSideBands) {
    BandedMatrix m(1, 0, 0);
    EXPECT_EQ(m.GetLBand(0), nullptr);
    EXPECT_EQ(m.GetUBand(0), nullptr);
    m.SetIdentity();
    EXPECT_EQ(m(0, 0), 1.0f);
}

TEST(WmlBandedMatrix, EntriesLiveInTheirBands) {
    BandedMatrix m(5, 2, 2);
    EXPECT_EQ(m.GetLBandMax(0), 4);
    EXPECT_EQ(m.GetLBandMax(1), 3);
    EXPECT_EQ(m.GetUBandMax(1), 3);
    m(2, 1) = 7.0f;
    EXPECT_EQ(m.GetLBand(0)[1], 7.0f);
    m(1, 3) = 8.0f;
    EXPECT_EQ(m.GetUBand(1)[1], 8.0f);
    m(3, 3) = 9.0f;
    EXPECT_EQ(m.GetDBand()[3], 9.0f);
    const BandedMatrix& constant = m;
    EXPECT_EQ(constant(2, 1), 7.0f);
    EXPECT_EQ(constant(0, 4), 0.0f);
    m.SetIdentity();
    EXPECT_EQ(constant(2, 1), 0.0f);
    EXPECT_EQ(constant(4, 4), 1.0f);
    m.SetZero();
    EXPECT_EQ(constant(4, 4), 0.0f);
}

// Fault fixture: writes outside the bands went to one float shared by every banded matrix of the
// process, so one matrix's stray write showed up in reads of another (and threads raced on it).
TEST(WmlBandedMatrix, WritesOutsideTheBandsStayInTheirMatrixAndAreDropped) {
    BandedMatrix a(4, 1, 1), b(4, 1, 1);
    a(0, 3) = 5.0f;
    const BandedMatrix& constA = a;
    EXPECT_EQ(constA(0, 3), 0.0f);
    EXPECT_EQ(b(3, 0), 0.0f);
    EXPECT_EQ(a(3, 0), 0.0f);

    // Two threads writing outside the bands of their own matrices share nothing.
    BandedMatrix c(8, 1, 1), d(8, 1, 1);
    std::thread tc([&c] {
        for (int i = 0; i < 1000; ++i) c(0, 7) = static_cast<float>(i);
    });
    std::thread td([&d] {
        for (int i = 0; i < 1000; ++i) d(7, 0) = static_cast<float>(-i);
    });
    tc.join();
    td.join();
    EXPECT_EQ(c(7, 0), 0.0f);
}

// Fault fixture: assignment freed the matrix's own bands before copying from them, so a matrix
// assigned to itself lost its values.
TEST(WmlBandedMatrix, AssignmentToItselfKeepsTheValues) {
    BandedMatrix m(3, 1, 1);
    m(0, 0) = 1.0f;
    m(1, 0) = 2.0f;
    m(1, 2) = 3.0f;
    BandedMatrix& alias = m;
    m = alias;
    EXPECT_EQ(m(0, 0), 1.0f);
    EXPECT_EQ(m(1, 0), 2.0f);
    EXPECT_EQ(m(1, 2), 3.0f);

    BandedMatrix copy(1, 0, 0);
    copy = m;
    EXPECT_EQ(copy.GetSize(), 3);
    EXPECT_EQ(copy.GetLBands(), 1);
    EXPECT_EQ(copy(1, 2), 3.0f);
    m(1, 2) = 4.0f;
    EXPECT_EQ(copy(1, 2), 3.0f);
    const BandedMatrix constructed(m);
    EXPECT_EQ(constructed(1, 2), 4.0f);
}

}  // namespace
