#include "media/MediaCatalog.h"
#include "render/parameters/ProductParameters.h"
#include "render/pipeline/MediumFactory.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace
{

std::vector<int> TableIds()
{
    std::vector<int> ids;
    for (MediumEntry const& medium : MediaTable())
        ids.push_back(medium.id);
    return ids;
}

// The table is the list every reader takes the media from: it must hold each product medium once.
TEST(MediaCatalogue, HoldsEveryProductMediumOnceAscending)
{
    std::vector<int> const ids = TableIds();
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size());
    QVector<int> const product = ProductMediumIds();
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()), std::set<int>(product.begin(), product.end()));
}

template <class T> void ExpectBuildable(int id)
{
    MediumFactory<T> factory;
    ASSERT_TRUE(FindMediumFactory<T>(id, factory)) << id;
    EXPECT_TRUE(factory.IsComplete()) << id;
    EXPECT_NE(factory.createPipelineData(), nullptr) << id;
}

// Each row enters its own medium, for both sample types; a second run changes nothing, and a
// medium taken out comes back with the next run.
TEST(MediaCatalogue, EntersEveryMediumOfItsRowForBothDepths)
{
    ASSERT_TRUE(RegisterAllMedia());
    ASSERT_TRUE(RegisterAllMedia());
    for (MediumEntry const& medium : MediaTable())
    {
        ASSERT_TRUE(UnregisterMedium(medium.id));
        EXPECT_FALSE(IsMediumRegistered(medium.id));
        EXPECT_TRUE(medium.registerMedium());
        ExpectBuildable<unsigned char>(medium.id);
        ExpectBuildable<unsigned short>(medium.id);
    }
}

} // namespace
