#pragma once

#include "imaging/core/Image.h"
#include "media/toolkit/finishing/PaperTexture.h"
#include "media/toolkit/setup/KeptAnalysis.h"
#include "media/toolkit/setup/SetupParameterCache.h"
#include "render/pipeline/BrushfoldPipelineData.h"

#include <memory>

class TextureList;
template <class T, class C> class PaintStrokeRenderer;
template <class T, class C> class ImpastoStrokeRenderer;
template <class T, class C> class PastelStrokeRenderer;
template <class T, class C> class PointillismStrokeRenderer;
template <class T, class C> class ColorPencilStrokeRenderer;
template <class T, class C> class PencilSketchStrokeRenderer;

// What the set-up task of a stroke medium computes and its render tasks draw from, one object
// per pipeline. Only the set-up task writes it, alone in its stage; masking and render tasks
// only read it (apart from their own tiles of the cached masks), so nothing is locked.
//
// The analysis images are 8-bit in both pipelines: only the stroke renderer depends on T.
//   strokeRenderer      every stroke, dab or dot list; a new one on every rebuild
//   scaledPaperTexture  the paper for this render's scale; null while no paper is in use
//   paperTextureScale   the factor it was scaled by
//   analysisSource      the whole source at the analysis size, filled once by the host
//   analysisColor       premultiplied, blurred copy of the source: stroke colours
//   luminanceMap        0 to 32768
//   edgeMap             non-zero at edge pixels
//   edgeStrength, edgeDirectionX, edgeDirectionY   the edge field
//   setupCache          the map the lists were last built for
//   keptAnalysis        what the analysis images were built from: of the map they read only the
//                       brush size, and a set-up after any other change keeps them

/// The members of Paint, Impasto and Pastel: one analysis set of every kind.
template <class T, class Renderer> class ColorMediumPipelineData : public BrushfoldPipelineData<T>
{
public:
    std::shared_ptr<Renderer> strokeRenderer;
    std::shared_ptr<ScaledPaperTexture> scaledPaperTexture;
    double paperTextureScale = 0.0;
    std::shared_ptr<Image<unsigned char>> analysisSource;
    std::shared_ptr<Image<unsigned char>> analysisColor;
    std::shared_ptr<SingleChannelImage<unsigned short>> luminanceMap;
    std::shared_ptr<SingleChannelImage<unsigned char>> edgeMap;
    std::shared_ptr<SingleChannelImage<float>> edgeStrength;
    std::shared_ptr<SingleChannelImage<float>> edgeDirectionX;
    std::shared_ptr<SingleChannelImage<float>> edgeDirectionY;
    SetupParameterCache setupCache;
    KeptAnalysis keptAnalysis;
};

template <class T>
class PaintPipelineData : public ColorMediumPipelineData<T, PaintStrokeRenderer<T, unsigned char>>
{
};
template <class T>
class ImpastoPipelineData : public ColorMediumPipelineData<T, ImpastoStrokeRenderer<T, unsigned char>>
{
};
template <class T>
class PastelPipelineData : public ColorMediumPipelineData<T, PastelStrokeRenderer<T, unsigned char>>
{
};

/// Dots read only the colour and the direction field: no luminance, no edge map.
template <class T> class PointillismPipelineData : public BrushfoldPipelineData<T>
{
public:
    std::shared_ptr<PointillismStrokeRenderer<T, unsigned char>> strokeRenderer;
    std::shared_ptr<ScaledPaperTexture> scaledPaperTexture;
    double paperTextureScale = 0.0;
    std::shared_ptr<Image<unsigned char>> analysisSource;
    std::shared_ptr<Image<unsigned char>> analysisColor;
    std::shared_ptr<SingleChannelImage<float>> edgeStrength;
    std::shared_ptr<SingleChannelImage<float>> edgeDirectionX;
    std::shared_ptr<SingleChannelImage<float>> edgeDirectionY;
    SetupParameterCache setupCache;
    KeptAnalysis keptAnalysis;
};

template <class T> class ColorPencilPipelineData : public BrushfoldPipelineData<T>
{
public:
    SetupParameterCache setupCache;
    KeptAnalysis keptAnalysis;
    std::shared_ptr<ColorPencilStrokeRenderer<T, unsigned char>> strokeRenderer;
    std::shared_ptr<ScaledPaperTexture> scaledPaperTexture;
    double paperTextureScale = 0.0;
    std::shared_ptr<Image<unsigned char>> analysisSource;
    std::shared_ptr<Image<unsigned char>> analysisColor;
    std::shared_ptr<SingleChannelImage<unsigned short>> luminanceMap;
    std::shared_ptr<SingleChannelImage<unsigned char>> edgeMap;
    std::shared_ptr<SingleChannelImage<float>> edgeStrength;
    std::shared_ptr<SingleChannelImage<float>> edgeDirectionX;
    std::shared_ptr<SingleChannelImage<float>> edgeDirectionY;
};

/// The pencil sketch keeps only its source: grey, tone and edge images live in its set-up. Its
/// brush textures sit in a member of their own; the base's list stays empty.
template <class T> class PencilSketchPipelineData : public BrushfoldPipelineData<T>
{
public:
    std::shared_ptr<PencilSketchStrokeRenderer<T, unsigned char>> strokeRenderer;
    std::shared_ptr<TextureList> brushTextures;
    std::shared_ptr<ScaledPaperTexture> scaledPaperTexture;
    double paperTextureScale = 0.0;
    std::shared_ptr<Image<unsigned char>> analysisSource;
    SetupParameterCache setupCache;
};
