// One stage of the filter chain over an image type (the system uses ofTexture).
#pragma once

#include "ParameterPool.h"

template <class T> class ImageFilter : public ParameterPool {
public:
    virtual ~ImageFilter() = default;
    // tex: the image to process (allocated); tex2: a second image for two-input programs, may be empty.
    virtual T apply(T tex, T tex2) = 0;

    T output; // the stage's result image
};
