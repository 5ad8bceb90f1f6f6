/*
 * Holds the fixed texture file lists of nine media, each built on first call and handed out by
 * const reference. The two numbers at the head of a table size the list that
 * EnsureBrushTexturesLoaded makes, and the entries are then loaded from top to bottom. A file's
 * place among the entries with the same set and group therefore becomes its index in that group.
 * Entries of one set have to stay together, in ascending set order, because progress is reported
 * when the set number changes from one entry to the next.
 */
#include "strokes/textures/BrushTextureCatalog.h"

// The tables keep one line per set, as the media list them.
// clang-format off
namespace BrushTextureCatalog {

// Group 0 holds four, two, two and four textures for sets 0 to 3, so its size has to be read from
// the group itself. The last entry names PaintBrush1-10.png a second time on purpose: without it,
// group 1 of set 3 would stay empty.
BrushTextureTable const& Paint()
{
    // A local static is initialised once even when several threads make the first call together,
    // and the returned reference stays valid until static destruction at exit.
    static BrushTextureTable const table{
        "Paint",
        4,
        2,
        {
            {0, 0, "PaintBrush1-00.png"}, {0, 0, "PaintBrush1-01.png"}, {0, 0, "PaintBrush1-02.png"},
            {0, 0, "PaintBrush1-03.png"}, {0, 1, "PaintBrush1-10.png"},
            {1, 0, "PaintBrush2-00.png"}, {1, 0, "PaintBrush2-01.png"}, {1, 1, "PaintBrush2-10.png"},
            {2, 0, "PaintBrush3-00.png"}, {2, 0, "PaintBrush3-01.png"}, {2, 1, "PaintBrush3-10.png"},
            {3, 0, "PaintBrush4-00.png"}, {3, 0, "PaintBrush4-01.png"}, {3, 0, "PaintBrush4-02.png"},
            {3, 0, "PaintBrush4-03.png"}, {3, 1, "PaintBrush1-10.png"},
        }};
    return table;
}

// The tens digit of a name gives the group and the ones digit the index in it:
// ImpastoBrush1-12.png is image 2 of group 1 in set 0. Set 0 has three textures in group 1, the
// other sets two.
BrushTextureTable const& Impasto()
{
    // The group count has to exceed the largest group number below. With 2 instead of 3, the first
    // entry for group 2 would make LoadBrushTexture throw, and the whole list would be dropped.
    static BrushTextureTable const table{
        "Impasto",
        4,
        3,
        {
            {0, 0, "ImpastoBrush1-00.png"}, {0, 1, "ImpastoBrush1-10.png"}, {0, 1, "ImpastoBrush1-11.png"},
            {0, 1, "ImpastoBrush1-12.png"}, {0, 2, "ImpastoBrush1-20.png"},
            {1, 0, "ImpastoBrush2-00.png"}, {1, 1, "ImpastoBrush2-10.png"}, {1, 1, "ImpastoBrush2-11.png"},
            {1, 2, "ImpastoBrush2-20.png"},
            {2, 0, "ImpastoBrush3-00.png"}, {2, 1, "ImpastoBrush3-10.png"}, {2, 1, "ImpastoBrush3-11.png"},
            {2, 2, "ImpastoBrush3-20.png"},
            {3, 0, "ImpastoBrush4-00.png"}, {3, 1, "ImpastoBrush4-10.png"}, {3, 1, "ImpastoBrush4-11.png"},
            {3, 2, "ImpastoBrush4-20.png"},
        }};
    return table;
}

// The group sizes match those of Paint, but here set 3 has a group 1 file of its own.
BrushTextureTable const& Pastel()
{
    static BrushTextureTable const table{
        "Pastel",
        4,
        2,
        {
            {0, 0, "PastelBrush1-00.png"}, {0, 0, "PastelBrush1-01.png"}, {0, 0, "PastelBrush1-02.png"},
            {0, 0, "PastelBrush1-03.png"}, {0, 1, "PastelBrush1-10.png"},
            {1, 0, "PastelBrush2-00.png"}, {1, 0, "PastelBrush2-01.png"}, {1, 1, "PastelBrush2-10.png"},
            {2, 0, "PastelBrush3-00.png"}, {2, 0, "PastelBrush3-01.png"}, {2, 1, "PastelBrush3-10.png"},
            {3, 0, "PastelBrush4-00.png"}, {3, 0, "PastelBrush4-01.png"}, {3, 0, "PastelBrush4-02.png"},
            {3, 0, "PastelBrush4-03.png"}, {3, 1, "PastelBrush4-10.png"},
        }};
    return table;
}

// The names count from 1 but the images from 0, so PointillismBrush-1.png becomes image 0 of the
// group.
BrushTextureTable const& Pointillism()
{
    static BrushTextureTable const table{
        "Pointillism",
        1,
        1,
        {{0, 0, "PointillismBrush-1.png"}, {0, 0, "PointillismBrush-2.png"}, {0, 0, "PointillismBrush-3.png"}}};
    return table;
}

// With a single set, progress makes one step, from 0 to 0.05, after the third file.
BrushTextureTable const& ColorPencil()
{
    static BrushTextureTable const table{
        "ColorPencil",
        1,
        2,
        {
            {0, 0, "ColorPencilBrush-00.png"}, {0, 0, "ColorPencilBrush-01.png"},
            {0, 1, "ColorPencilBrush-10.png"},
        }};
    return table;
}

BrushTextureTable const& PencilSketch()
{
    static BrushTextureTable const table{
        "PencilSketch",
        4,
        2,
        {
            {0, 0, "PencilBrush1-00.png"}, {0, 0, "PencilBrush1-01.png"}, {0, 1, "PencilBrush1-10.png"},
            {1, 0, "PencilBrush2-00.png"}, {1, 0, "PencilBrush2-01.png"}, {1, 1, "PencilBrush2-10.png"},
            {2, 0, "PencilBrush3-00.png"}, {2, 0, "PencilBrush3-01.png"}, {2, 1, "PencilBrush3-10.png"},
            {3, 0, "PencilBrush4-00.png"}, {3, 0, "PencilBrush4-01.png"}, {3, 1, "PencilBrush4-10.png"},
        }};
    return table;
}

BrushTextureTable const& Ink()
{
    static BrushTextureTable const table{
        "Ink",
        4,
        2,
        {
            {0, 0, "InkBrush1-00.png"}, {0, 0, "InkBrush1-01.png"},
            {0, 0, "InkBrush1-02.png"}, {0, 1, "InkBrush1-10.png"},
            {1, 0, "InkBrush2-00.png"}, {1, 0, "InkBrush2-01.png"},
            {1, 0, "InkBrush2-02.png"}, {1, 1, "InkBrush2-10.png"},
            {2, 0, "InkBrush3-00.png"}, {2, 0, "InkBrush3-01.png"},
            {2, 0, "InkBrush3-02.png"}, {2, 1, "InkBrush3-10.png"},
            {3, 0, "InkBrush4-00.png"}, {3, 0, "InkBrush4-01.png"},
            {3, 0, "InkBrush4-02.png"}, {3, 1, "InkBrush4-10.png"},
        }};
    return table;
}

// Set 2 has two textures in group 0 where the other sets have three, so index 2 exists in sets 0,
// 1 and 3 but not there.
BrushTextureTable const& Watercolor()
{
    static BrushTextureTable const table{
        "Watercolor",
        4,
        2,
        {
            {0, 0, "WatercolorBrush1-00.png"}, {0, 0, "WatercolorBrush1-01.png"},
            {0, 0, "WatercolorBrush1-02.png"},
            {0, 1, "WatercolorBrush1-10.png"},
            {1, 0, "WatercolorBrush2-00.png"}, {1, 0, "WatercolorBrush2-01.png"},
            {1, 0, "WatercolorBrush2-02.png"},
            {1, 1, "WatercolorBrush2-10.png"},
            {2, 0, "WatercolorBrush3-00.png"}, {2, 0, "WatercolorBrush3-01.png"},
            {2, 1, "WatercolorBrush3-10.png"},
            {3, 0, "WatercolorBrush4-00.png"}, {3, 0, "WatercolorBrush4-01.png"},
            {3, 0, "WatercolorBrush4-02.png"},
            {3, 1, "WatercolorBrush4-10.png"},
        }};
    return table;
}

// Comics1-10.png is image 2 of group 0, and Comics1-11.png is image 0 of group 1.
BrushTextureTable const& Comics()
{
    // The digits of the comics names do not follow the groups: "-10" shades with the darker group.
    static BrushTextureTable const table{
        "Comics",
        4,
        2,
        {
            {0, 0, "Comics1-00.png"}, {0, 0, "Comics1-01.png"},
            {0, 0, "Comics1-10.png"}, {0, 1, "Comics1-11.png"},
            {1, 0, "Comics2-00.png"}, {1, 0, "Comics2-01.png"},
            {1, 0, "Comics2-10.png"}, {1, 1, "Comics2-11.png"},
            {2, 0, "Comics3-00.png"}, {2, 0, "Comics3-01.png"},
            {2, 0, "Comics3-10.png"}, {2, 1, "Comics3-11.png"},
            {3, 0, "Comics4-00.png"}, {3, 0, "Comics4-01.png"},
            {3, 0, "Comics4-10.png"}, {3, 1, "Comics4-11.png"},
        }};
    return table;
}

// clang-format on

std::vector<BrushTextureTable const*> All()
{
    // The pointers lead to the functions' statics, so they outlive the returned vector and must
    // not be deleted. A new table has to be added here by hand.
    return {&Paint(),        &Impasto(), &Pastel(),     &Pointillism(), &ColorPencil(),
            &PencilSketch(), &Ink(),     &Watercolor(), &Comics()};
}

} // namespace BrushTextureCatalog
