#include "tools/texture-generator/TextureTable.h"

#include "tools/texture-generator/PaperRecipes.h"

#include <QColor>
#include <algorithm>
#include <cmath>

namespace texgen
{

namespace
{

uint32_t NameSeed(std::string const& name)
{
    uint32_t h = 2166136261u; // FNV-1a
    for (char c : name)
    {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return Hash(h);
}

class TableBuilder
{
public:
    std::vector<TextureSpec> specs;

    void Brush(std::string const& family, std::string const& file, int size,
               std::function<void(uint32_t, BrushPlanes&)> draw)
    {
        specs.push_back(TextureSpec{TextureKind::Brush, file, family, size, NameSeed(file), std::move(draw)});
    }
    void Stroke(std::string const& family, std::string const& file, int size, StrokeStyle const& style)
    {
        Brush(family, file, size, [style](uint32_t seed, BrushPlanes& p) { DrawStroke(style, seed, p); });
    }
    void Paper(std::string const& file, int size, std::function<void(uint32_t, Plane&)> draw)
    {
        specs.push_back(TextureSpec{TextureKind::Paper, file, "Paper", size, NameSeed(file),
                                    [draw](uint32_t seed, BrushPlanes& p) { draw(seed, p.grey); }});
    }
};

std::string Name(char const* family, int set, int group, int index)
{
    std::string name = family;
    if (set > 0)
        name += std::to_string(set);
    return name + "-" + std::to_string(group) + std::to_string(index) + ".png";
}

// ---- Oil paint: bristle brushes, a set per brush character. ----------------------------------

StrokeStyle PaintBrush(int set)
{
    StrokeStyle s;
    switch (set)
    {
    case 1: // flat bristle brush
        s.bristleFreq = 34.0f;
        s.bristleContrast = 0.32f;
        s.dryness = 0.35f;
        break;
    case 2: // soft round brush
        s.bristleFreq = 22.0f;
        s.bristleContrast = 0.16f;
        s.dryness = 0.12f;
        s.edgeSoft = 0.06f;
        s.tailRagged = 0.12f;
        s.tailRound = 0.3f;
        break;
    case 3: // worn, dry bristle brush
        s.bristleFreq = 44.0f;
        s.bristleContrast = 0.4f;
        s.bristleSharp = 1.3f;
        s.dryness = 0.65f;
        s.tailRagged = 0.35f;
        break;
    default: // filbert loaded with thick paint
        s.bristleFreq = 18.0f;
        s.bristleContrast = 0.22f;
        s.dryness = 0.2f;
        s.ridge = 0.2f;
        s.edgeRough = 0.08f;
        s.taper = 0.35f;
        break;
    }
    return s;
}

StrokeStyle AsDab(StrokeStyle s, int index)
{
    // A dab is a short press of the brush: a round heel, a tapering, ragged lift-off.
    s.halfWidth = 0.78f;
    s.headLength = 0.32f;
    s.taper = std::max(s.taper, 0.25f);
    s.tailRound = std::max(s.tailRound, 0.15f);
    s.tailEnd = 0.96f;
    s.dryness += 0.08f * (index % 2);
    s.halfWidth -= 0.04f * (index % 3);
    return s;
}

StrokeStyle AsStroke(StrokeStyle s)
{
    s.halfWidth = 0.82f;
    s.headLength = 0.1f;
    s.taper = std::min(s.taper, 0.2f);
    s.tailEnd = 0.985f;
    s.tailRagged = std::min(s.tailRagged, 0.22f);
    return s;
}

// ---- Impasto: thick paint with deep grooves and ridges. ---------------------------------------

StrokeStyle ImpastoBrush(int set)
{
    StrokeStyle s;
    s.greyBase = 0.7f;
    s.bristleContrast = 0.45f;
    s.ridge = 0.25f;
    s.ridgeWidth = 0.18f;
    s.dryness = 0.2f;
    s.loadFade = 0.15f;
    switch (set)
    {
    case 1: // stiff bristle
        s.bristleFreq = 30.0f;
        break;
    case 2: // coarse hog bristle
        s.bristleFreq = 20.0f;
        s.bristleSharp = 1.4f;
        s.bristleContrast = 0.5f;
        break;
    case 3: // painting knife: smooth, crisp-edged, ridged at the sides
        s.bristleFreq = 8.0f;
        s.bristleContrast = 0.14f;
        s.ridge = 0.35f;
        s.edgeSoft = 0.025f;
        s.edgeRough = 0.03f;
        s.tailRagged = 0.06f;
        s.tailRound = 0.04f;
        s.dryness = 0.05f;
        s.mottle = 0.1f;
        break;
    default: // round brush with a soft heel
        s.bristleFreq = 26.0f;
        s.headLength = 0.3f;
        s.tailRound = 0.25f;
        break;
    }
    return s;
}

// ---- Pastel: chalk that catches on the tooth of the paper. ------------------------------------

StrokeStyle PastelStick(int set)
{
    StrokeStyle s;
    s.bristleFreq = 6.0f;
    s.bristleContrast = 0.05f;
    s.dryness = 0.0f;
    s.edgeRough = 0.1f;
    s.edgeSoft = 0.05f;
    s.tailRagged = 0.1f;
    s.tailRound = 0.2f;
    s.headLength = 0.1f;
    s.ridge = 0.0f;
    s.loadFade = 0.05f;
    s.greyBase = 0.82f;
    s.grain = 0.5f;
    s.grainSize = 3.5f;
    s.grainStretch = 2.0f;
    s.grainContrast = 0.25f;
    s.grainSoft = 0.1f;
    s.grainEdge = 0.35f;
    switch (set)
    {
    case 1: // soft pastel
        break;
    case 2: // hard pastel: finer, sparser grain
        s.grain = 0.7f;
        s.grainSize = 2.6f;
        break;
    case 3: // oil pastel: waxy, streaky
        s.grain = 0.35f;
        s.grainStretch = 3.0f;
        s.bristleContrast = 0.1f;
        s.edgeSoft = 0.06f;
        break;
    default: // broad side of the stick
        s.grain = 0.8f;
        s.grainSize = 4.5f;
        s.halfWidth = 0.86f;
        break;
    }
    return s;
}

// ---- Pencil and colour pencil: graphite or wax grain, tapered strokes. ------------------------

StrokeStyle Pencil(int set)
{
    StrokeStyle s;
    // Graphite lies in fine streaks along the stroke (the lead's grain) and catches on the
    // paper's tooth, softly: a pencil line is never fully opaque.
    s.halfWidth = 0.6f;
    s.edgeSoft = 0.12f;
    s.edgeRough = 0.04f;
    s.bristleFreq = 50.0f;
    s.bristleContrast = 0.15f;
    s.dryness = 0.0f;
    s.fill = 0.55f;
    s.ridge = 0.0f;
    s.loadFade = 0.0f;
    s.mottle = 0.05f;
    s.headLength = 0.15f;
    s.tailRagged = 0.08f;
    s.tailRound = 0.35f;
    s.taper = 0.25f;
    s.greyBase = 0.75f;
    s.grain = 0.5f;
    s.grainSize = 3.2f;
    s.grainStretch = 4.0f;
    s.grainContrast = 0.4f;
    s.grainSoft = 0.3f;
    s.grainEdge = 0.4f;
    switch (set)
    {
    case 1: // HB
        break;
    case 2: // soft 2B: darker, wider, smoother
        s.grain = 0.3f;
        s.halfWidth = 0.7f;
        s.greyBase = 0.85f;
        break;
    case 3: // hard H: fine and sparse
        s.grain = 0.62f;
        s.grainSize = 2.4f;
        s.halfWidth = 0.48f;
        break;
    default: // carbon pencil: coarse and broken
        s.grain = 0.72f;
        s.grainSize = 4.0f;
        s.grainStretch = 2.2f;
        s.edgeRough = 0.12f;
        break;
    }
    return s;
}

StrokeStyle PencilEdge(StrokeStyle s)
{
    s.headLength = 0.08f;
    s.taper = 0.1f;
    s.tailRound = 0.3f;
    s.tailEnd = 0.97f;
    return s;
}

StrokeStyle ColorPencil()
{
    StrokeStyle s = Pencil(1);
    s.halfWidth = 0.65f;
    s.grain = 0.58f;
    s.grainSize = 4.0f;
    s.grainStretch = 3.0f;
    s.grainContrast = 0.35f;
    s.greyBase = 0.8f;
    return s;
}

// ---- Watercolour: transparent washes with pooled, darker edges. -------------------------------

StrokeStyle Watercolor(int set)
{
    StrokeStyle s;
    s.fill = 0.5f;
    s.bloom = 0.18f;
    s.wetRim = 0.75f;
    s.rimWidth = 0.1f;
    s.edgeSoft = 0.025f;
    s.edgeRough = 0.07f;
    s.edgeRoughFreq = 5.0f;
    s.bristleFreq = 12.0f;
    s.bristleContrast = 0.08f;
    s.dryness = 0.25f;
    s.tailRagged = 0.12f;
    s.tailSoft = 0.06f;
    s.greyBase = 0.9f;
    s.granulation = 0.05f;
    s.ridge = 0.0f;
    s.loadFade = 0.05f;
    s.headLength = 0.2f;
    switch (set)
    {
    case 1: // round wash brush
        break;
    case 2: // flat wash brush
        s.halfWidth = 0.85f;
        s.headLength = 0.05f;
        s.tailRound = 0.02f;
        break;
    case 3: // dry brush: broken, textured drag
        s.dryness = 0.6f;
        s.wetRim = 0.4f;
        s.bristleFreq = 30.0f;
        s.bristleContrast = 0.15f;
        break;
    default: // wet in wet: soft edges, blooms
        s.edgeSoft = 0.15f;
        s.wetRim = 0.35f;
        s.bloom = 0.3f;
        break;
    }
    return s;
}

// ---- Pen and ink. ------------------------------------------------------------------------------

InkStyle InkPen(int set)
{
    InkStyle s;
    switch (set)
    {
    case 1: // technical pen: even, fine lines
        s.thickness = 0.06f;
        s.taperStart = 0.06f;
        s.taperEnd = 0.15f;
        s.wobble = 0.006f;
        break;
    case 2: // dip pen: lines swell under pressure
        s.thickness = 0.075f;
        s.swell = 0.5f;
        s.taperStart = 0.2f;
        s.taperEnd = 0.4f;
        break;
    case 3: // brush pen: bold strokes with long tapers
        s.lines = 2;
        s.thickness = 0.12f;
        s.swell = 0.6f;
        s.taperStart = 0.3f;
        s.taperEnd = 0.5f;
        s.wobble = 0.015f;
        s.spread = 0.6f;
        break;
    default: // drying pen on rough paper
        s.thickness = 0.085f;
        s.breakup = 0.35f;
        s.edgeRough = 0.25f;
        s.wobble = 0.012f;
        break;
    }
    return s;
}

InkStyle InkMark(int set)
{
    InkStyle s = InkPen(set);
    s.lines = 1;
    s.thickness = set == 3 ? 0.32f : (set == 1 ? 0.2f : 0.26f);
    s.swell = set == 2 ? 0.3f : (set == 3 ? 0.45f : 0.0f);
    s.taperStart = 0.3f;
    s.taperEnd = 0.4f;
    s.wobble = 0.015f;
    if (set == 4)
        s.breakup = 0.25f;
    return s;
}

// ---- Comics shading patterns. ------------------------------------------------------------------

ComicsStyle ComicsPattern(int set, bool primary)
{
    ComicsStyle s;
    switch (set)
    {
    case 1: // diagonal hatching, crossed in the darkest tones
        s.kind = ComicsStyle::Kind::Lines;
        s.perTile = 4;
        s.dirX = 1;
        s.dirY = primary ? 1 : -1;
        s.weight = primary ? 0.3f : 0.26f;
        break;
    case 2: // screen tone: two interleaved dot lattices
        s.kind = ComicsStyle::Kind::Dots;
        s.perTile = 4;
        s.dirX = primary ? 0 : 1;
        s.weight = primary ? 0.55f : 0.5f;
        break;
    case 3: // horizontal lines, crossed by vertical ones
        s.kind = ComicsStyle::Kind::Lines;
        s.perTile = 5;
        s.dirX = primary ? 1 : 0;
        s.dirY = primary ? 0 : 1;
        s.weight = 0.28f;
        break;
    default: // hand-drawn hatching
        s.kind = ComicsStyle::Kind::Rough;
        s.perTile = 4;
        s.dirX = 1;
        s.dirY = primary ? 1 : -1;
        s.weight = 0.3f;
        s.variation = 0.45f;
        break;
    }
    return s;
}

std::vector<TextureSpec> BuildTable()
{
    TableBuilder t;

    // Oil paint: sets of 4, 2, 2, 4 dab textures and a stroke texture for the first three sets
    // (the fourth set strokes with the first set's texture).
    int const paintDabs[4] = {4, 2, 2, 4};
    for (int set = 1; set <= 4; ++set)
    {
        for (int i = 0; i < paintDabs[set - 1]; ++i)
            t.Stroke("Paint", Name("PaintBrush", set, 0, i), 256, AsDab(PaintBrush(set), i));
        if (set < 4)
            t.Stroke("Paint", Name("PaintBrush", set, 1, 0), 256, AsStroke(PaintBrush(set)));
    }

    // Impasto: a dab, two or three flow strokes and an edge stroke per set.
    for (int set = 1; set <= 4; ++set)
    {
        t.Stroke("Impasto", Name("ImpastoBrush", set, 0, 0), 256, AsDab(ImpastoBrush(set), 0));
        int const flows = set == 1 ? 3 : 2;
        for (int i = 0; i < flows; ++i)
        {
            StrokeStyle s = AsStroke(ImpastoBrush(set));
            s.halfWidth -= 0.05f * i;
            s.dryness += 0.1f * i;
            t.Stroke("Impasto", Name("ImpastoBrush", set, 1, i), 256, s);
        }
        StrokeStyle edge = AsStroke(ImpastoBrush(set));
        edge.halfWidth = 0.7f;
        edge.ridge += 0.05f;
        edge.taper = 0.3f;
        t.Stroke("Impasto", Name("ImpastoBrush", set, 2, 0), 256, edge);
    }

    // Pastel: dabs and a stroke per set.
    int const pastelDabs[4] = {4, 2, 2, 4};
    for (int set = 1; set <= 4; ++set)
    {
        for (int i = 0; i < pastelDabs[set - 1]; ++i)
        {
            StrokeStyle s = AsDab(PastelStick(set), i);
            s.dryness = 0.0f;
            s.grain += 0.05f * (i % 2);
            t.Stroke("Pastel", Name("PastelBrush", set, 0, i), 256, s);
        }
        t.Stroke("Pastel", Name("PastelBrush", set, 1, 0), 256, AsStroke(PastelStick(set)));
    }

    // Pointillism: three round dots.
    for (int i = 1; i <= 3; ++i)
    {
        DotStyle d;
        d.rimRough = 0.04f + 0.02f * i;
        d.lobes = 5.0f + 2.0f * i;
        d.elongation = i == 2 ? 1.12f : 1.0f;
        d.radius = i == 2 ? 0.38f : (i == 3 ? 0.4f : 0.42f);
        t.Brush("Pointillism", "PointillismBrush-" + std::to_string(i) + ".png", 128,
                [d](uint32_t seed, BrushPlanes& p) { DrawDot(d, seed, p); });
    }

    // Colour pencil: two hatch textures and an edge line.
    {
        StrokeStyle a = ColorPencil();
        StrokeStyle b = ColorPencil();
        b.halfWidth = 0.58f;
        b.grain = 0.64f;
        t.Stroke("ColorPencil", Name("ColorPencilBrush", 0, 0, 0), 128, a);
        t.Stroke("ColorPencil", Name("ColorPencilBrush", 0, 0, 1), 128, b);
        t.Stroke("ColorPencil", Name("ColorPencilBrush", 0, 1, 0), 128, PencilEdge(ColorPencil()));
    }

    // Pencil sketch: two tone textures and an edge line per pencil.
    for (int set = 1; set <= 4; ++set)
    {
        StrokeStyle a = Pencil(set);
        StrokeStyle b = Pencil(set);
        b.halfWidth *= 0.9f;
        b.grain += 0.06f;
        t.Stroke("Pencil", Name("PencilBrush", set, 0, 0), 128, a);
        t.Stroke("Pencil", Name("PencilBrush", set, 0, 1), 128, b);
        t.Stroke("Pencil", Name("PencilBrush", set, 1, 0), 128, PencilEdge(Pencil(set)));
    }

    // Pen and ink: three hatching textures and an edge mark per pen.
    for (int set = 1; set <= 4; ++set)
    {
        for (int i = 0; i < 3; ++i)
        {
            InkStyle s = InkPen(set);
            if (i == 1 && s.lines > 2)
                s.lines = 2;
            t.Brush("Ink", Name("InkBrush", set, 0, i), 128,
                    [s](uint32_t seed, BrushPlanes& p) { DrawInkHatch(s, seed, p); });
        }
        InkStyle m = InkMark(set);
        t.Brush("Ink", Name("InkBrush", set, 1, 0), 128,
                [m](uint32_t seed, BrushPlanes& p) { DrawInkMark(m, seed, p); });
    }

    // Watercolour: flow strokes (3, 3, 2, 3) and an edge stroke per brush.
    int const washes[4] = {3, 3, 2, 3};
    for (int set = 1; set <= 4; ++set)
    {
        for (int i = 0; i < washes[set - 1]; ++i)
        {
            StrokeStyle s = Watercolor(set);
            s.halfWidth -= 0.05f * i;
            s.fill += 0.06f * (i - 1);
            t.Stroke("Watercolor", Name("WatercolorBrush", set, 0, i), 256, s);
        }
        StrokeStyle edge = Watercolor(set);
        edge.halfWidth = 0.6f;
        edge.wetRim = std::min(1.0f, edge.wetRim + 0.15f);
        edge.taper = 0.35f;
        t.Stroke("Watercolor", Name("WatercolorBrush", set, 1, 0), 256, edge);
    }

    // Comics: per set, the three textures of the darker shading group ("-00", "-01", "-10") and
    // the one of the lighter group ("-11"). One size for all, as the shading grid requires.
    for (int set = 1; set <= 4; ++set)
    {
        char const* const suffixes[4] = {"-00.png", "-01.png", "-10.png", "-11.png"};
        for (int k = 0; k < 4; ++k)
        {
            ComicsStyle s = ComicsPattern(set, k == 3);
            t.Brush("Comics", "Comics" + std::to_string(set) + suffixes[k], 128,
                    [s](uint32_t seed, BrushPlanes& p) { DrawComicsPattern(s, seed, p); });
        }
    }

    // Papers and canvases.
    t.Paper("Canvas.png", 512,
            [](uint32_t seed, Plane& p)
            {
                WeaveStyle w;
                w.threads = 64;
                DrawWeave(w, seed, p);
            });
    t.Paper("CloseWeave.png", 512,
            [](uint32_t seed, Plane& p)
            {
                WeaveStyle w;
                w.threads = 96;
                w.threadWidth = 0.92f;
                w.slub = 0.06f;
                w.jitter = 0.04f;
                w.fibre = 0.08f;
                DrawWeave(w, seed, p);
            });
    t.Paper("RoughWeave.png", 512,
            [](uint32_t seed, Plane& p)
            {
                WeaveStyle w;
                w.threads = 40;
                w.threadWidth = 0.8f;
                w.slub = 0.25f;
                w.jitter = 0.14f;
                w.fibre = 0.2f;
                w.sizing = 0.08f;
                DrawWeave(w, seed, p);
            });
    t.Paper("CanvasCloth.png", 512,
            [](uint32_t seed, Plane& p)
            {
                WeaveStyle w;
                w.threads = 128;
                w.twill = true;
                w.threadWidth = 0.9f;
                w.slub = 0.1f;
                w.jitter = 0.05f;
                w.underLevel = 0.45f;
                DrawWeave(w, seed, p);
            });
    t.Paper("Parchment.png", 512, [](uint32_t seed, Plane& p) { DrawParchment(seed, p); });
    t.Paper("RoughPaper.png", 512,
            [](uint32_t seed, Plane& p)
            {
                PaperStyle s;
                s.bumpCells = 16;
                s.bumps = 0.6f;
                s.toothCells = 44;
                s.tooth = 0.35f;
                s.ground = 0.3f;
                s.fine = 0.12f;
                DrawPaper(s, seed, p);
            });
    t.Paper("PSCanvas.png", 512,
            [](uint32_t seed, Plane& p)
            {
                PaperStyle s; // drawing paper: a fine, even tooth
                s.bumpCells = 64;
                s.bumps = 0.25f;
                s.toothCells = 128;
                s.tooth = 0.4f;
                s.ground = 0.08f;
                s.fine = 0.2f;
                s.fibres = 2500;
                s.fibreAmount = 0.12f;
                s.fibreLength = 10.0f;
                DrawPaper(s, seed, p);
            });
    t.Paper("Cardboard.png", 512, [](uint32_t seed, Plane& p) { DrawCardboard(seed, p); });
    t.Paper("BrickWall.png", 512, [](uint32_t seed, Plane& p) { DrawBrickWall(seed, p); });
    t.Paper("HotPress.png", 512,
            [](uint32_t seed, Plane& p)
            {
                PaperStyle s; // pressed smooth between hot plates: no tooth, only a soft cloud and fibres
                s.bumps = 0.0f;
                s.tooth = 0.0f;
                s.groundCells = 4;
                s.ground = 0.5f;
                s.fine = 0.04f;
                s.fibres = 3000;
                s.fibreAmount = 0.08f;
                s.fibreLength = 22.0f;
                DrawPaper(s, seed, p);
            });
    t.Paper("Leather.png", 512, [](uint32_t seed, Plane& p) { DrawLeather(seed, p); });
    t.Paper("Wood.png", 512, [](uint32_t seed, Plane& p) { DrawWood(seed, p); });
    t.Paper("ColdPress.png", 512,
            [](uint32_t seed, Plane& p)
            {
                PaperStyle s; // the classic watercolour sheet: rounded bumps and fibres
                s.bumpCells = 28;
                s.bumps = 0.55f;
                s.toothCells = 72;
                s.tooth = 0.22f;
                s.ground = 0.18f;
                s.fine = 0.08f;
                DrawPaper(s, seed, p);
            });

    return t.specs;
}

inline int ToByte(float v)
{
    return static_cast<int>(std::lround(Clamp01(v) * 255.0f));
}

} // namespace

std::vector<TextureSpec> const& TextureTable()
{
    static std::vector<TextureSpec> const table = BuildTable();
    return table;
}

QString FolderName(TextureKind kind)
{
    return kind == TextureKind::Brush ? QStringLiteral("BrushTextures") : QStringLiteral("PaperTextures");
}

QImage RenderTexture(TextureSpec const& spec)
{
    BrushPlanes planes{Plane(spec.size, spec.size), Plane(spec.size, spec.size)};
    spec.draw(spec.seed, planes);
    if (spec.kind == TextureKind::Paper)
    {
        QImage image(spec.size, spec.size, QImage::Format_Grayscale8);
        for (int y = 0; y < spec.size; ++y)
        {
            uchar* line = image.scanLine(y);
            for (int x = 0; x < spec.size; ++x)
                line[x] = static_cast<uchar>(ToByte(planes.grey.At(x, y)));
        }
        return image;
    }
    QImage image(spec.size, spec.size, QImage::Format_ARGB32);
    for (int y = 0; y < spec.size; ++y)
    {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < spec.size; ++x)
        {
            int const g = ToByte(planes.grey.At(x, y));
            line[x] = qRgba(g, g, g, ToByte(planes.alpha.At(x, y)));
        }
    }
    return image;
}

} // namespace texgen
