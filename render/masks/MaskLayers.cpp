/*
 * Keeps a fixed set of mask layer slots, brush strokes apart from parameter values, and turns them
 * to and from blank-separated text. The layers in use are the slots below count_, and both the
 * parameter text and the stroke texts can move that count. Reading builds new data aside and
 * installs it once the text is accepted, so a refused text leaves nothing half read. Parameter
 * objects are replaced rather than edited, because copies of the record may share them.
 */
#include "render/masks/MaskLayers.h"

#include "render/parameters/ParameterIds.h"

#include <algorithm>
#include <cmath>

namespace
{

QChar const kBlank = QLatin1Char(' ');

/// A token read as a decimal integer; anything else reads as 0.
int ReadInt(QString const& token)
{
    bool ok = false;
    int const value = token.toInt(&ok);
    return ok ? value : 0;
}

/// A token read as a float; a token that is no finite number reads as 0.
float ReadFloat(QString const& token)
{
    bool ok = false;
    float const value = token.toFloat(&ok);
    return ok && std::isfinite(value) ? value : 0.0f;
}

/// Six significant digits in the form of %g in the C locale, negative zero as "0".
QString FormatNumber(double value)
{
    if (value == 0.0)
        value = 0.0;
    return QString::number(value, 'g', 6);
}

float ClampUnit(float value, float low)
{
    if (!(value >= low))
        return std::isnan(value) ? 0.0f : low;
    return std::min(value, 1.0f);
}

/// Reads tokens of a split text from the front without copying the list.
class TokenCursor
{
public:
    // Keeps a reference, so the list must outlive the cursor. Taking past the end gives empty
    // tokens, which read as 0.
    explicit TokenCursor(QStringList const& tokens) : tokens_(tokens) {}
    QString Take() { return position_ < tokens_.size() ? tokens_[position_++] : QString(); }
    int Remaining() const { return tokens_.size() - position_; }
    int Position() const { return position_; }

private:
    QStringList const& tokens_;
    int position_ = 0;
};

} // namespace

// ---- MaskBrushStroke ---------------------------------------------------------------------

MaskBrushStroke::MaskBrushStroke(float size_, float feather_, float flow_)
    : size(ClampUnit(size_, 0.0f)), feather(ClampUnit(feather_, 0.0f)), flow(ClampUnit(flow_, -1.0f))
{
}

// ---- BrushMask ---------------------------------------------------------------------------

BrushMask::BrushMask(QString const& text)
{
    FromText(text);
}

// Exactly "-1" means no mask, which differs from a present mask without strokes: "-2" reads as the
// latter. A refused text changes neither strokes nor absent.
bool BrushMask::FromText(QString const& text)
{
    if (text == QLatin1String("-1"))
    {
        strokes.clear();
        absent = true;
        return true;
    }
    QStringList tokens = text.split(kBlank, Qt::KeepEmptyParts);
    if (!FromTokens(tokens))
        return false;
    absent = false;
    return true;
}

// Reads a stroke count, then for each stroke its size, feather, flow, point count and x y pairs.
// From 1 0.5 0.2 1 2 0.1 0.1 0.3 0.4 comes one stroke of two points, and all nine tokens leave the
// list. Setting absent is left to the caller.
bool BrushMask::FromTokens(QStringList& tokens)
{
    TokenCursor cursor(tokens);
    int const strokeCount = ReadInt(cursor.Take());
    // Bounds the reserve below by the length of the text, so a huge count is refused before memory
    // is asked for.
    if (strokeCount > cursor.Remaining())
        return false;

    std::vector<std::shared_ptr<MaskBrushStroke>> read;
    read.reserve(static_cast<size_t>(std::max(strokeCount, 0)));
    for (int s = 0; s < strokeCount; ++s)
    {
        float const size = ReadFloat(cursor.Take());
        float const feather = ReadFloat(cursor.Take());
        float const flow = ReadFloat(cursor.Take());
        // The point count is written as an integer but has always been read as a float.
        double const pointCount = std::trunc(static_cast<double>(ReadFloat(cursor.Take())));
        // Compared as a double before the cast below, since 1e30 would not fit an int. A negative
        // count passes and gives no points.
        if (pointCount > cursor.Remaining())
            return false;
        auto stroke = std::make_shared<MaskBrushStroke>(size, feather, flow);
        int const points = pointCount > 0 ? static_cast<int>(pointCount) : 0;
        stroke->points.reserve(static_cast<size_t>(points));
        for (int p = 0; p < points; ++p)
        {
            float const x = ReadFloat(cursor.Take());
            float const y = ReadFloat(cursor.Take());
            stroke->points.emplace_back(static_cast<double>(x), static_cast<double>(y));
        }
        read.push_back(std::move(stroke));
    }
    // Strokes and token list change only after everything was read; what follows the mask stays in
    // the list for the caller.
    strokes = std::move(read);
    tokens.erase(tokens.begin(), tokens.begin() + cursor.Position());
    return true;
}

QString BrushMask::ToText() const
{
    if (absent)
        return QStringLiteral("-1");
    QStringList tokens;
    ToTokens(tokens);
    return tokens.join(kBlank);
}

// A stroke's header and each point become one list element with blanks inside, such as 0.5 0.2 1
// 2, so the list must be joined and split again before FromTokens can read it.
void BrushMask::ToTokens(QStringList& tokens) const
{
    tokens.append(QString::number(strokes.size()));
    for (auto const& stroke : strokes)
    {
        tokens.append(
            QStringLiteral("%1 %2 %3 %4")
                .arg(FormatNumber(stroke->size), FormatNumber(stroke->feather), FormatNumber(stroke->flow))
                .arg(stroke->points.size()));
        for (QPointF const& p : stroke->points)
            tokens.append(FormatNumber(p.x()) + kBlank + FormatNumber(p.y()));
    }
}

QString BrushMask::TakeToken(QStringList& tokens)
{
    return tokens.isEmpty() ? QString() : tokens.takeFirst();
}

// ---- LayerParameters ---------------------------------------------------------------------

LayerParameters::LayerParameters()
{
    // The ids come first: FillMissingDefaults walks that list and would add nothing while it is
    // empty.
    InitOverridableIds();
    FillMissingDefaults();
}

LayerParameters::LayerParameters(ParameterMap const& map) : values(map)
{
    InitOverridableIds();
    FillMissingDefaults();
}

void LayerParameters::InitOverridableIds()
{
    using namespace ParamId;
    for (int id : {BEsi, BEcv, BEcu, BEco, BEsd, BEbt, BEpr, BEbs, BEbl, BEps})
        overridableIds.push_back(id);
}

void LayerParameters::FillMissingDefaults()
{
    for (int id : overridableIds)
        if (!values.contains(id))
            values.insert(id, QVariant(0.0));
}

// ---- MaskLayers --------------------------------------------------------------------------

MaskLayers::MaskLayers()
{
    Reset();
    colors_.fill(QColor(255, 0, 0));
}

void MaskLayers::Reset()
{
    strokeSlots_.clear();
    parameterSlots_.clear();
    for (int i = 0; i < kSlotCount; ++i)
    {
        strokeSlots_.push_back(std::make_shared<BrushMask>());
        parameterSlots_.push_back(std::make_shared<LayerParameters>());
    }
    selected_ = -1;
    count_ = 0;
}

// Reads the layer count, the selected index and then, per layer, an entry count followed by id,
// part count and value parts. In 1 0 1 5 2 a b the one layer holds id 5 with the value "a b". A
// count below 1 empties everything, strokes included; otherwise the strokes stay as they are.
bool MaskLayers::FromText(QString const& text)
{
    if (strokeSlots_.size() != kSlotCount || parameterSlots_.size() != kSlotCount)
        Reset();

    // Empty parts must stay: two blanks in a row inside a value were counted as three parts when
    // written, and dropping one would shift the tokens after it.
    QStringList const tokens = text.split(kBlank, Qt::KeepEmptyParts);
    TokenCursor cursor(tokens);
    int const areaCount = ReadInt(cursor.Take());
    if (areaCount < 1)
    {
        Reset();
        return true;
    }
    if (areaCount > kSlotCount)
        return false;

    try
    {
        int const selected = ReadInt(cursor.Take());
        std::array<std::shared_ptr<LayerParameters>, kSlotCount> readAreas;
        ParameterMap last;
        int read = 0;
        while (cursor.Remaining() > 0 && read < areaCount)
        {
            ParameterMap area;
            int const entries = ReadInt(cursor.Take());
            if (entries > cursor.Remaining())
                return false;
            for (int e = 0; e < entries; ++e)
            {
                int const id = ReadInt(cursor.Take());
                int const parts = ReadInt(cursor.Take());
                QString value = cursor.Take();
                if (parts - 1 > cursor.Remaining())
                    return false;
                for (int p = 1; p < parts; ++p)
                {
                    value += kBlank;
                    value += cursor.Take();
                }
                area.insert(id, value);
            }
            readAreas[static_cast<size_t>(read++)] = std::make_shared<LayerParameters>(area);
            last = area;
        }
        // A text may hold fewer layers than it declares; the remaining slots then get the values
        // of the last one read, each in an object of its own.
        for (int i = read; i < kSlotCount; ++i)
            readAreas[static_cast<size_t>(i)] = std::make_shared<LayerParameters>(last);

        selected_ = std::clamp(selected, 0, areaCount - 1);
        for (int i = 0; i < kSlotCount; ++i)
            parameterSlots_[static_cast<size_t>(i)] = readAreas[static_cast<size_t>(i)];
        count_ = areaCount;
    }
    catch (...)
    {
        Reset();
    }
    return true;
}

QString MaskLayers::ToText() const
{
    if (count_ == 0)
        return QStringLiteral("0");
    QStringList areas;
    for (int i = 0; i < count_; ++i)
        AppendLayerTokens(i, areas);
    // The areas are put in last, so a percent sign and digit inside a value are not taken for a
    // placeholder.
    return QStringLiteral("%1 %2 %3").arg(count_).arg(selected_).arg(areas.join(kBlank));
}

void MaskLayers::AppendLayerTokens(int index, QStringList& tokens) const
{
    if (index < 0 || index >= kSlotCount)
        return;
    ParameterMap const& values = parameterSlots_[static_cast<size_t>(index)]->values;
    QString area = QString::number(values.size());
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
    {
        // The part count is one more than the blanks: "a b" under id 5 becomes 5 2 a b, and an
        // empty value counts as one part.
        QString const text = it.value().toString();
        area += kBlank + QString::number(it.key()) + kBlank + QString::number(text.count(kBlank) + 1) +
                kBlank + text;
    }
    tokens.append(area);
}

// An absent mask ends the layers at its slot, a present one extends them to it. With three layers,
// "-1" for slot 1 leaves one, and a selection of 2 drops to 0. When the count rises from 0,
// selected_ stays -1.
bool MaskLayers::SetLayerStrokes(int slot, QString const& text)
{
    if (slot < 0 || slot >= kSlotCount)
        return false;
    BrushMask& mask = *strokeSlots_[static_cast<size_t>(slot)];
    if (!mask.FromText(text))
        return false;
    if (mask.absent)
        count_ = std::min(count_, slot);
    else
        count_ = std::max(count_, slot + 1);
    selected_ = std::min(selected_, count_ - 1);
    return true;
}

bool MaskLayers::FromParameters(ParameterMap const& parameters)
{
    // This goes first because a layer count below 1 resets the stroke slots and would wipe strokes
    // already read.
    bool accepted = FromText(GetStringParameter(parameters, ParamId::PBco));
    int const strokeIds[kSlotCount] = {ParamId::PBm1, ParamId::PBm2, ParamId::PBm3};
    // The call stands left of && so that an earlier refusal does not skip the remaining slots.
    for (int slot = 0; slot < kSlotCount; ++slot)
        accepted = SetLayerStrokes(slot, GetStringParameter(parameters, strokeIds[slot])) && accepted;
    return accepted;
}

int MaskLayers::AddLayer(ParameterMap const& overrides)
{
    if (count_ < 0 || count_ >= kSlotCount)
        return -1;
    auto const index = static_cast<size_t>(count_);
    parameterSlots_[index] = std::make_shared<LayerParameters>(overrides);
    // The slot can still hold strokes, since SetLayerStrokes may lower count_ without emptying the
    // slots above.
    strokeSlots_[index]->strokes.clear();
    strokeSlots_[index]->absent = false;
    selected_ = count_;
    return count_++;
}

void MaskLayers::RestrictLayerParameters(QVector<int> const& ids)
{
    for (int i = 0; i < count_; ++i)
    {
        ParameterMap const& old = parameterSlots_[static_cast<size_t>(i)]->values;
        ParameterMap kept;
        for (int id : ids)
        {
            auto it = old.constFind(id);
            kept.insert(id, it != old.constEnd() ? it.value() : QVariant(QStringLiteral("0")));
        }
        // A new object rather than an edit in place: copies of this record (a render's, say)
        // keep reading the old one.
        auto restricted = std::make_shared<LayerParameters>(*parameterSlots_[static_cast<size_t>(i)]);
        // Set after the copy: constructing from kept would run FillMissingDefaults and bring back
        // ids that are not in the list.
        restricted->values = kept;
        parameterSlots_[static_cast<size_t>(i)] = std::move(restricted);
    }
}

void MaskLayers::ReplaceParameters(int slot, ParameterMap const& values)
{
    if (slot < 0 || slot >= kSlotCount)
        return;
    parameterSlots_[static_cast<size_t>(slot)] = std::make_shared<LayerParameters>(values);
}

void MaskLayers::RemoveLayer(int index)
{
    if (index < 0 || index >= count_)
        return;
    // Strokes are copied by content so that each slot keeps its own mask object; sharing the
    // pointer would let the clearing below empty the shifted layer too. Parameters move by
    // pointer, so two slots can share one object afterwards, which works because the methods here
    // replace it instead of editing it.
    for (int i = index; i <= count_ - 2; ++i)
    {
        *strokeSlots_[static_cast<size_t>(i)] = *strokeSlots_[static_cast<size_t>(i + 1)];
        parameterSlots_[static_cast<size_t>(i)] = parameterSlots_[static_cast<size_t>(i + 1)];
    }
    BrushMask& freed = *strokeSlots_[static_cast<size_t>(count_ - 1)];
    freed.strokes.clear();
    freed.absent = true;
    --count_;
    selected_ = std::min(selected_, count_ - 1);
}

void MaskLayers::ClearSelectedStrokes()
{
    if (count_ == 0)
        return;
    // selected_ can be -1 although layers exist, after SetLayerStrokes raised the count from 0;
    // the first layer is then cleared. The layer itself stays in use.
    int const index = std::clamp(selected_, 0, count_ - 1);
    strokeSlots_[static_cast<size_t>(index)]->strokes.clear();
}
