#pragma once

#include "terminal/render/RenderFrame.hpp"

namespace corvix {

// Draws frames of a terminal. The frame builder decides what is drawn, faces included; a
// renderer owns only how it is put on screen.
class TerminalRenderer {
public:
    virtual ~TerminalRenderer() = default;
    virtual void render(const RenderFrame& frame) = 0;
};

} // namespace corvix
