// image_internal.h -- the image readers' pieces that the texture decoder and
// the tests share.
#pragma once

#include "assets/image.h"

// The readers after their magic word has been read. file_channels is what
// each pixel stores (3 "Q6", 4 "Q7"); channels what the caller wants.
Image* netpbm_read_body(Stream* s, int channels, bool text);
Image* predicted_read_body(Stream* s, int file_channels, int channels);
ImageSequence* image_sequence_read_body(Stream* s);

// One level of the chain: src (width x height) filtered into dst.
void mip_level_build(const uint8_t* src, int width, int height, uint8_t* dst, int channels,
                     bool max_alpha);
