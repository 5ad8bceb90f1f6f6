#include "tools/texture-generator/ContactSheet.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <map>

namespace texgen
{

namespace
{

constexpr int kLabel = 16;
constexpr int kGap = 8;
constexpr int kMinimumWidth = 1560;

QColor PaperWhite()
{
    return QColor(250, 247, 240);
}

QColor FamilyTint(std::string const& family)
{
    static std::map<std::string, QColor> const tints = {
        {"Paint", QColor(150, 70, 30)},       {"Impasto", QColor(40, 70, 150)},
        {"Pastel", QColor(200, 90, 120)},     {"Pointillism", QColor(220, 120, 20)},
        {"ColorPencil", QColor(30, 120, 60)}, {"Pencil", QColor(60, 60, 65)},
        {"Ink", QColor(10, 10, 10)},          {"Watercolor", QColor(30, 90, 170)},
    };
    auto const it = tints.find(family);
    return it == tints.end() ? QColor(0, 0, 0) : it->second;
}

// The brush as it would print: its grey shades a typical colour of the medium, its alpha lays
// that over white paper. Comics textures are shading masks and show as they are.
QImage BrushPreview(TextureSpec const& spec, QImage const& texture, int kThumb)
{
    QImage const scaled = texture.scaled(kThumb, kThumb, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage out(kThumb, kThumb, QImage::Format_RGB32);
    QColor const paper = PaperWhite();
    QColor const tint = FamilyTint(spec.family);
    bool const comics = spec.family == "Comics";
    for (int y = 0; y < kThumb; ++y)
    {
        auto const* in = reinterpret_cast<QRgb const*>(scaled.constScanLine(y));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < kThumb; ++x)
        {
            float const g = qRed(in[x]) / 255.0f;
            if (comics)
            {
                int const v = qRed(in[x]);
                line[x] = qRgb(v, v, v);
                continue;
            }
            float const a = qAlpha(in[x]) / 255.0f;
            // Lit from the upper left by the grey's slope, as the media light their paint relief.
            auto grey = [&](int dx, int dy)
            {
                int const sx = std::clamp(x + dx, 0, kThumb - 1);
                int const sy = std::clamp(y + dy, 0, kThumb - 1);
                QRgb const p = reinterpret_cast<QRgb const*>(scaled.constScanLine(sy))[sx];
                return qRed(p) * qAlpha(p) / (255.0f * 255.0f);
            };
            float const light = 1.0f + 2.0f * (grey(-1, -1) - grey(1, 1));
            float const shade = std::clamp((0.35f + 0.65f * g) * light, 0.0f, 1.2f);
            auto mix = [&](int p, int t)
            { return std::min(255, static_cast<int>(p * (1.0f - a) + t * shade * a + 0.5f)); };
            line[x] = qRgb(mix(paper.red(), tint.red()), mix(paper.green(), tint.green()),
                           mix(paper.blue(), tint.blue()));
        }
    }
    return out;
}

// The relief lit from the upper left, repeated so that the texture's corner lies in the middle
// of the picture: a seam would show there as a cross. At zoom 1 the picture holds the texture
// two by two; a higher zoom magnifies the middle.
QImage PaperPreview(QImage const& texture, int tile, int zoom)
{
    QImage const grey = texture.convertToFormat(QImage::Format_Grayscale8);
    int const w = grey.width();
    int const h = grey.height();
    auto at = [&](int x, int y)
    { return static_cast<float>(grey.constScanLine(((y % h) + h) % h)[((x % w) + w) % w]); };
    QImage out(2 * tile, 2 * tile, QImage::Format_RGB32);
    for (int y = 0; y < 2 * tile; ++y)
    {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        int const ty = static_cast<int>(std::floor((y - tile) * static_cast<double>(h) / (tile * zoom)));
        for (int x = 0; x < 2 * tile; ++x)
        {
            int const tx = static_cast<int>(std::floor((x - tile) * static_cast<double>(w) / (tile * zoom)));
            float const slope = (at(tx - 1, ty - 1) - at(tx + 1, ty + 1)) / 255.0f;
            float const v0 = at(tx, ty) / 255.0f;
            int const v = std::clamp(static_cast<int>((0.55f + 0.25f * v0 + 0.7f * slope) * 255.0f), 0, 255);
            line[x] = qRgb(v, v * 248 / 255, v * 238 / 255);
        }
    }
    return out;
}

} // namespace

QImage MakeContactSheet(std::vector<TextureSpec const*> const& specs, std::vector<QImage> const& images,
                        int kThumb, int zoom)
{
    // Papers show two by two, each repeat at twice the side of a brush picture: at the default
    // 128 that is half size, at 256 full size.
    int const kPaperTile = 2 * kThumb;
    int const paperColumns = std::max(1, kMinimumWidth / (2 * kPaperTile + kGap));
    int const kSheetWidth = std::max(kMinimumWidth, paperColumns * (2 * kPaperTile + kGap) + kGap);
    int const columns = std::max(1, (kSheetWidth - kGap) / (kThumb + kGap));
    int brushes = 0;
    int papers = 0;
    for (TextureSpec const* spec : specs)
        (spec->kind == TextureKind::Brush ? brushes : papers)++;
    int const brushRows = (brushes + columns - 1) / columns;
    int const paperRows = (papers + paperColumns - 1) / paperColumns;
    int const height =
        kGap + brushRows * (kThumb + kLabel + kGap) + paperRows * (2 * kPaperTile + kLabel + kGap) + kGap;

    QImage sheet(kSheetWidth, height, QImage::Format_RGB32);
    sheet.fill(QColor(96, 96, 96));
    QPainter painter(&sheet);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(Qt::white);

    int brushIndex = 0;
    int paperIndex = 0;
    int const paperTop = kGap + brushRows * (kThumb + kLabel + kGap);
    for (size_t i = 0; i < specs.size(); ++i)
    {
        TextureSpec const& spec = *specs[i];
        QString const label = QString::fromStdString(spec.file).remove(QStringLiteral(".png"));
        if (spec.kind == TextureKind::Brush)
        {
            int const x = kGap + (brushIndex % columns) * (kThumb + kGap);
            int const y = kGap + (brushIndex / columns) * (kThumb + kLabel + kGap);
            painter.drawImage(x, y, BrushPreview(spec, images[i], kThumb));
            painter.drawText(QRect(x, y + kThumb, kThumb, kLabel), Qt::AlignCenter, label);
            ++brushIndex;
        }
        else
        {
            int const x = kGap + (paperIndex % paperColumns) * (2 * kPaperTile + kGap);
            int const y = paperTop + (paperIndex / paperColumns) * (2 * kPaperTile + kLabel + kGap);
            painter.drawImage(x, y, PaperPreview(images[i], kPaperTile, zoom));
            painter.drawText(QRect(x, y + 2 * kPaperTile, 2 * kPaperTile, kLabel), Qt::AlignCenter, label);
            ++paperIndex;
        }
    }
    painter.end();
    return sheet;
}

} // namespace texgen
