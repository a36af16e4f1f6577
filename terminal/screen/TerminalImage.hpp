#pragma once

#include "terminal/screen/LineImageBudget.hpp"

#include <memory>
#include <utility>

namespace corvix {

class AppleImage;
class KittyPlacementImage;

// An image attached to a buffer line. The host makes them; the screen model only stores them in a
// line's image list, counts lines that hold one and drops the list when the line is cleared.
class TerminalImage {
public:
    // `charge`: the terminal's count of the decoded image this one shows a part of (the strips of
    // one image share it); none for an image that no budget counts.
    explicit TerminalImage(std::shared_ptr<LineImageCharge> charge = nullptr) : charge_(std::move(charge)) {}
    virtual ~TerminalImage() = default;

    virtual int pixelWidth() const = 0;
    virtual int pixelHeight() const = 0;
    virtual int col() const = 0;
    virtual void setCol(int col) = 0;
    // What kind of image this is, for those who care: a line image that may belong to a Kitty
    // placement (every strip a host places), and the pictures' own strip. None for any other.
    virtual KittyPlacementImage* kittyPlacement() { return nullptr; }
    virtual const KittyPlacementImage* kittyPlacement() const { return nullptr; }
    virtual const AppleImage* appleImage() const { return nullptr; }

    const LineImageCharge* charge() const { return charge_.get(); }

private:
    std::shared_ptr<LineImageCharge> charge_;
};

} // namespace corvix
