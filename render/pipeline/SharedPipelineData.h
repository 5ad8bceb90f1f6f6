#pragma once

#include <memory>

class TextureList;
template <class T> class Image;
template <class T> class SingleChannelImage;

/// Base of the data that the stages of one pipeline share: what the media's set-up tasks load
/// once and every later block and preview pass reuses. No virtual operations; the product's
/// subclass adds them.
template <class T> class SharedPipelineData
{
public:
    /// The medium's brush textures, loaded once per pipeline data.
    std::shared_ptr<TextureList> brushTextures;
    /// A scaled paper texture, for the media that keep it here rather than in a member of their own.
    std::shared_ptr<SingleChannelImage<unsigned char>> scaledPaper;
    /// The paper texture as loaded for 'CVpt'; null for no texture.
    std::shared_ptr<Image<unsigned char>> paperTexture;
};
