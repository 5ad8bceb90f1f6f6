#pragma once

#include "media/family/MediumStages.h"
#include "render/pipeline/MediumFactory.h"

// How a medium of the family enters the program: its traits class M (MediumStages.h) also names
// its id, `static constexpr int kId`; its header declares the stage classes with
// BRUSHFOLD_MEDIUM_STAGES_DECLARED(M), its registration file (which includes MediumStagesImpl.h)
// makes them with BRUSHFOLD_MEDIUM_STAGES_DEFINED(M), and the catalogue (MediaCatalog) enters it
// with RegisterFamilyMedium<M>.

/// Medium M's stages as templates of the sample type.
template <class M> struct MediumStagesOf
{
    template <class T> using Setup = SetupMediumRenderStage<T, M>;
    template <class T> using Masking = MediumMaskingStage<T, M>;
    template <class T> using Render = MediumRenderStage<T, M>;
};

/// Enters medium M into the medium table under M::kId; calling it again changes nothing. Answers
/// whether it is registered.
template <class M> bool RegisterFamilyMedium()
{
    return RegisterMediumClasses<M::template Data, MediumStagesOf<M>::template Setup,
                                 MediumStagesOf<M>::template Masking, MediumStagesOf<M>::template Render>(
        M::kId);
}

// The stage classes of both sample types are made once, in the medium's registration file.
#define BRUSHFOLD_MEDIUM_STAGES_INSTANTIATION(M, prefix)                                                     \
    prefix template class SetupMediumRenderStage<unsigned char, M>;                                          \
    prefix template class SetupMediumRenderStage<unsigned short, M>;                                         \
    prefix template class MediumMaskingStage<unsigned char, M>;                                              \
    prefix template class MediumMaskingStage<unsigned short, M>;                                             \
    prefix template class MediumRenderStage<unsigned char, M>;                                               \
    prefix template class MediumRenderStage<unsigned short, M>

#define BRUSHFOLD_MEDIUM_STAGES_DECLARED(M) BRUSHFOLD_MEDIUM_STAGES_INSTANTIATION(M, extern)
#define BRUSHFOLD_MEDIUM_STAGES_DEFINED(M) BRUSHFOLD_MEDIUM_STAGES_INSTANTIATION(M, )
