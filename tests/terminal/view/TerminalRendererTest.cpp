// What a renderer is handed: one frame built by the view, drawn through the renderer interface by
// a renderer that records instead of painting.
#include "terminal/render/TerminalRenderer.hpp"
#include "terminal/pictures/AppleImage.hpp"
#include "terminal/view/TerminalView.hpp"

#include "terminal/graphics/Base64.hpp"
#include "terminal/engine/KittyGraphics.hpp"
#include "terminal/pictures/PictureCache.hpp"
#include "terminal/pictures/PictureStore.hpp"
#include "terminal/pictures/PictureRelease.hpp"
#include "terminal/view/CaretView.hpp"

#include <QApplication>

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvix;

namespace {

// A run as a renderer sees it: screen row and column, text and attributes.
struct RecordedRun {
    int row = 0;
    int col = 0;
    QString text;
    TextAttributes attributes;
};

struct RecordedImage {
    enum class Layer { below, above, other } layer;
    int col = 0;
};

// A placeholder piece: the cell it shows, where the whole picture goes and its picture's size.
struct RecordedPiece {
    int col = 0;
    QRectF target;
    QSize pictureSize;
};

class RecordingRenderer final : public TerminalRenderer {
public:
    std::vector<int> rows;
    std::vector<RecordedRun> runs;
    std::vector<RecordedImage> images;
    std::vector<RecordedPiece> placeholders;
    std::optional<RenderCursor> cursor;

    void render(const RenderFrame& frame) override
    {
        cursor = frame.cursor;
        const double cellWidth = frame.cellSize.width();
        for (const RenderRow& row : frame.rows) {
            const int screenRow = row.row - frame.bufferOffset;
            rows.push_back(screenRow);
            for (const ViewLineSegment& s : row.info.segments)
                for (const TextRun& r : s.runs)
                    runs.push_back({screenRow, s.column + s.utf16ToCellOrdinal[size_t(r.start)] * s.columnWidth,
                                    s.text.mid(r.start, r.length), r.attributes});
            const auto record = [&](const auto& list, RecordedImage::Layer layer) {
                for (const RenderImage& image : list) images.push_back({layer, int(image.clip.left() / cellWidth)});
            };
            record(row.imagesBelow, RecordedImage::Layer::below);
            record(row.imagesAbove, RecordedImage::Layer::above);
            record(row.otherImages, RecordedImage::Layer::other);
            for (const RenderImage& piece : row.placeholders)
                placeholders.push_back({int(piece.clip.left() / cellWidth), piece.target, piece.picture->size()});
        }
    }

    // The run whose text starts with `text` on a screen row.
    const RecordedRun* run(int row, const QString& text) const
    {
        for (const RecordedRun& r : runs)
            if (r.row == row && r.text.startsWith(text)) return &r;
        return nullptr;
    }
};

struct RendererFixture : ::testing::Test {
    TerminalView view{QRect(0, 0, 900, 500), QFont(QStringLiteral("DejaVu Sans Mono"), 11)};
    RecordingRenderer recorder;

    void SetUp() override { view.resizeGrid(80, 24); }

    Buffer& buffer() { return view.getTerminal().buffer(); }

    // One frame of `dirty` (the whole view by default), drawn through the interface.
    void draw(std::optional<QRect> dirty = std::nullopt)
    {
        TerminalRenderer& renderer = recorder;
        renderer.render(view.frameBuilder().frame(dirty.value_or(view.rect()), view.frameViewport()));
    }

    QColor palette(int i)
    {
        const Color& c = view.getTerminal().ansiColors[size_t(i)];
        return QColor(c.red >> 8, c.green >> 8, c.blue >> 8);
    }
};

TEST_F(RendererFixture, RunsCarryTheEnginesAttributes)
{
    view.feed("\x1b[1;3mbi\x1b[0m \x1b[4:3;58;2;255;0;0mcurly\x1b[0m \x1b[9;38;2;0;0;255mstruck\x1b[0m "
              "\x1b[4:2;48;5;196mtwo\x1b[0m \x1b[4mone\x1b[0m\r\nplain");
    view.selectionService().setSelection(Position{0, 1}, Position{2, 1});
    draw();

    struct Expected {
        const char* text;
        int col;
        FontFace face;
        UnderlineStyle underline;
        bool strikethrough;
    };
    const Expected expected[] = {
        {"bi", 0, FontFace::boldItalic, UnderlineStyle::none, false},
        {"curly", 3, FontFace::normal, UnderlineStyle::curly, false},
        {"struck", 9, FontFace::normal, UnderlineStyle::none, true},
        {"two", 16, FontFace::normal, UnderlineStyle::double_, false},
        // The underline bit alone is a single underline.
        {"one", 20, FontFace::normal, UnderlineStyle::single, false},
    };
    for (const Expected& e : expected) {
        const RecordedRun* r = recorder.run(0, e.text);
        ASSERT_NE(r, nullptr) << e.text;
        EXPECT_EQ(r->col, e.col) << e.text;
        EXPECT_EQ(r->attributes.face, e.face) << e.text;
        EXPECT_EQ(r->attributes.underlineStyle, e.underline) << e.text;
        EXPECT_EQ(r->attributes.strikethrough, e.strikethrough) << e.text;
        EXPECT_EQ(r->attributes.hasDecorations(), e.underline != UnderlineStyle::none || e.strikethrough) << e.text;
    }
    // Decoration colours: the cell's own underline colour, else the text colour.
    EXPECT_EQ(recorder.run(0, "curly")->attributes.underlineColor, QColor(255, 0, 0));
    const TextAttributes& struck = recorder.run(0, "struck")->attributes;
    EXPECT_EQ(struck.foreground, QColor(0, 0, 255));
    EXPECT_EQ(struck.strikethroughColor, QColor(0, 0, 255));
    const TextAttributes& two = recorder.run(0, "two")->attributes;
    EXPECT_EQ(two.underlineColor, two.foreground);
    EXPECT_EQ(two.background, palette(196));
    EXPECT_EQ(recorder.run(0, "bi")->attributes.background, view.nativeBackgroundColor());

    // The selection is in the runs: "pl" selected, "ain" not.
    const RecordedRun* selected = recorder.run(1, "pl");
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->text, "pl");
    EXPECT_EQ(selected->attributes.selectionBackground, view.frameBuilder().style.selectionBackground);
    EXPECT_EQ(selected->attributes.foreground, view.frameBuilder().style.selectionForeground);
    ASSERT_NE(recorder.run(1, "ain"), nullptr);
    EXPECT_FALSE(recorder.run(1, "ain")->attributes.selectionBackground.has_value());
}

TEST_F(RendererFixture, CursorAndDirtyRows)
{
    // The cursor on a wide character in row 1.
    view.feed("ab\r\n\xe6\xbc\xa2x\x1b[2;1H");
    draw();
    EXPECT_EQ(recorder.rows.size(), 24u);
    ASSERT_TRUE(recorder.cursor.has_value());
    EXPECT_EQ(recorder.cursor->col, 0);
    EXPECT_EQ(recorder.cursor->row, buffer().yBase() + 1);
    EXPECT_EQ(recorder.cursor->columnWidth, 2);
    // No window has the focus here: the caret's shape, steady.
    ASSERT_EQ(QGuiApplication::focusWindow(), nullptr);
    EXPECT_EQ(recorder.cursor->style, steadyCursor(view.caret()->style()));
    EXPECT_EQ(recorder.cursor->color, view.caret()->caretColor());

    // A dirty rectangle inside row 0 gives that row alone, without the cursor of row 1.
    recorder = RecordingRenderer();
    const QSizeF cell = view.cellSize();
    draw(QRect(0, 1, view.width(), int(cell.height()) - 2));
    EXPECT_EQ(recorder.rows, std::vector<int>{0});
    EXPECT_FALSE(recorder.cursor.has_value());

    // A hidden cursor is in no frame.
    view.feed("\x1b[?25l");
    recorder = RecordingRenderer();
    draw();
    EXPECT_FALSE(recorder.cursor.has_value());
}

TEST_F(RendererFixture, ImagesByLayerAndPlaceholderPieces)
{
    // Raw RGBA pictures of 4 x 2 pixels, each on row 0 without moving the cursor: id 1 below the
    // text at column 0, id 2 (z 3) at column 4 and id 3 (z 2) at column 8 above it.
    const std::vector<uint8_t> rgba(4 * 2 * 4, 0xff);
    const std::string pixels = Base64::encode(rgba);
    const auto place = [&](int col, int id, int z) {
        view.feed("\x1b[1;" + std::to_string(col + 1) + "H\x1b_Ga=T,f=32,s=4,v=2,C=1,i=" + std::to_string(id)
                  + ",z=" + std::to_string(z) + ";" + pixels + "\x1b\\");
    };
    place(0, 1, -1);
    place(4, 2, 3);
    place(8, 3, 2);
    // A Sixel picture at column 12.
    view.feed("\x1b[1;13H\x1bPq#1;2;100;0;0#1!4~\x1b\\");
    // Row 2: two placeholder cells showing image 5 through a virtual placement of 2 x 1 cells.
    view.feed("\x1b_Ga=T,f=32,s=4,v=2,i=5,U=1,c=2,r=1,q=2;" + pixels + "\x1b\\");
    view.feed("\x1b[3;1H\x1b[38;5;5m\xf4\x8e\xbb\xae\xcc\x85\xcc\x85\xf4\x8e\xbb\xae\x1b[0m");
    draw();

    using Layer = RecordedImage::Layer;
    ASSERT_EQ(recorder.images.size(), 4u);
    // Below, then above in z order (id 3 at column 8 before id 2 at column 4), then the others.
    EXPECT_EQ(recorder.images[0].layer, Layer::below);
    EXPECT_EQ(recorder.images[0].col, 0);
    EXPECT_EQ(recorder.images[1].layer, Layer::above);
    EXPECT_EQ(recorder.images[1].col, 8);
    EXPECT_EQ(recorder.images[2].layer, Layer::above);
    EXPECT_EQ(recorder.images[2].col, 4);
    EXPECT_EQ(recorder.images[3].layer, Layer::other);
    EXPECT_EQ(recorder.images[3].col, 12);

    // Both cells show a piece of one picture laid out over the placement's two cells.
    ASSERT_EQ(recorder.placeholders.size(), 2u);
    EXPECT_EQ(recorder.placeholders[0].col, 0);
    EXPECT_EQ(recorder.placeholders[1].col, 1);
    EXPECT_EQ(recorder.placeholders[0].target, recorder.placeholders[1].target);
    const QSizeF cell = view.cellSize();
    const QRectF placement(0, cell.height() * 2, cell.width() * 2, cell.height());
    const QRectF fitted = AppleImage::kittyAspectFitRect(QSizeF(4, 2), placement);
    EXPECT_EQ(recorder.placeholders[0].target, fitted);
    // The picture comes converted to the size it is shown at.
    EXPECT_EQ(recorder.placeholders[0].pictureSize, (fitted.size() * view.devicePixelRatioF()).toSize());
}

TEST_F(RendererFixture, APlaceholderPictureNarrowerThanItsCellsIsCentredBetweenEqualMargins)
{
    // A 2 x 4 picture through a placement of 4 x 1 cells: as tall as the row, half as wide, with
    // as much room left of it as right of it.
    const std::vector<uint8_t> rgba(2 * 4 * 4, 0xff);
    view.feed("\x1b_Ga=T,f=32,s=2,v=4,i=7,U=1,c=4,r=1,q=2;" + Base64::encode(rgba) + "\x1b\\");
    view.feed("\x1b[1;1H\x1b[38;5;7m\xf4\x8e\xbb\xae\xcc\x85\xcc\x85\xf4\x8e\xbb\xae\xf4\x8e\xbb\xae"
              "\xf4\x8e\xbb\xae\x1b[0m");
    draw();
    ASSERT_EQ(recorder.placeholders.size(), 4u);
    const QSizeF cell = view.cellSize();
    const QRectF target = recorder.placeholders[0].target;
    EXPECT_DOUBLE_EQ(target.top(), 0.0);
    EXPECT_DOUBLE_EQ(target.height(), cell.height());
    EXPECT_DOUBLE_EQ(target.width(), cell.height() / 2);
    EXPECT_DOUBLE_EQ(target.left(), 4 * cell.width() - target.right());
    EXPECT_GT(target.left(), 0.0);
}

TEST_F(RendererFixture, APlaceholderPictureIsConvertedOncePerSizeHoweverManyCellsAndFrames)
{
    // A 64 x 32 picture shown through a virtual placement of 20 x 4 cells, every cell a
    // placeholder (the first of a row names its row; the rest follow on), under a line that
    // changes with every frame.
    const std::vector<uint8_t> rgba(64 * 32 * 4, 0x80);
    view.feed("\x1b_Ga=T,f=32,s=64,v=32,i=9,U=1,c=20,r=4,q=2;" + Base64::encode(rgba) + "\x1b\\");
    const char* rowMarks[] = {"\xcc\x85", "\xcc\x8d", "\xcc\x8e", "\xcc\x90"};
    std::string cells = "\x1b[2;1H\x1b[38;5;9m";
    for (int r = 0; r < 4; r++) {
        cells += std::string("\xf4\x8e\xbb\xae") + rowMarks[r] + "\xcc\x85";
        for (int c = 1; c < 20; c++) cells += "\xf4\x8e\xbb\xae";
        cells += "\r\n";
    }
    view.feed(cells + "\x1b[0m");
    PictureCache& pictures = view.frameBuilder().pictures();
    for (int frame = 0; frame < 10; frame++) {
        view.feed("\x1b[1;1Hclock " + std::to_string(frame));
        draw();
    }
    EXPECT_EQ(recorder.placeholders.size(), 10u * 80u);
    EXPECT_EQ(pictures.conversions(), 1u);
    EXPECT_EQ(pictures.size(), 1u);

    // Shown at another size (a larger font), it is converted once more, and the view no longer
    // shows the old size.
    view.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 16));
    view.resetFont();
    for (int frame = 0; frame < 10; frame++) draw();
    EXPECT_EQ(pictures.conversions(), 2u);
    EXPECT_EQ(pictures.size(), 1u);
}

// Views drawing one stored picture at one size share one decoded copy, which the process's picture
// memory keeps and counts: held while a view shows it, let go of under the memory's rule once none
// does, and forgotten with the stored image.
TEST(PlaceholderPictures, ViewsShareOneCopyOfAPictureAtASizeCountedInTheOneBudget)
{
    PictureStore& memory = PictureStore::shared();
    const int64_t budget = memory.budgetBytes();
    const int64_t before = memory.stats().totalBytes;
    KittyGraphicsState store;
    std::vector<uint8_t> rgba(64 * 32 * 4, 0x80);
    store.imagesById[1] = {std::make_shared<HeldKittyPictureBytes>(std::make_shared<const KittyGraphicsPayload>(
                               KittyGraphicsPayload::rgba(RgbaBitmap{std::move(rgba), 64, 32}))),
                           KittyGraphicsPayload::Kind::rgba, std::pair(64, 32), 64 * 32 * 4, 1, 1};
    PictureCache first;
    PictureCache second;
    const QSize small(40, 20);
    const QSize large(80, 40);
    std::shared_ptr<const QImage> shared = first.kittyPicture(store, 1, small).picture;
    ASSERT_TRUE(shared);
    EXPECT_EQ(second.kittyPicture(store, 1, small).picture, shared) << "each view decoded a copy of its own";
    EXPECT_EQ(first.conversions() + second.conversions(), 1u);
    EXPECT_EQ(memory.stats().totalBytes - before, int64_t(small.width()) * small.height() * 4);
    // Another size is a copy of its own.
    std::shared_ptr<const QImage> larger = second.kittyPicture(store, 1, large).picture;
    ASSERT_TRUE(larger);
    EXPECT_NE(larger, shared);
    EXPECT_EQ(memory.stats().totalBytes - before, int64_t(small.width()) * small.height() * 4 + int64_t(large.width()) * large.height() * 4);
    const std::weak_ptr<const QImage> smallCopy = shared;
    const std::weak_ptr<const QImage> largeCopy = larger;
    shared.reset();
    larger.reset();

    // With no room at all, what a view shows stays: the first shows the small copy, the second
    // the large one.
    first.sweep();
    second.sweep();
    memory.setBudgetBytes(0);
    second.kittyPicture(store, 1, large);
    second.sweep();
    EXPECT_FALSE(smallCopy.expired());
    EXPECT_FALSE(largeCopy.expired());
    // The first view no longer draws it: its copy goes, the second's stays.
    first.sweep();
    // What the store lets go of is freed on the release thread.
    PictureRelease::waitIdle();
    EXPECT_TRUE(smallCopy.expired()) << "a copy no view shows was kept past the budget";
    EXPECT_FALSE(largeCopy.expired());
    memory.setBudgetBytes(budget);
    // The stored image let go of: its copies go for good.
    const int64_t held = memory.stats().totalBytes;
    store.imagesById.clear();
    second.sweep();
    PictureRelease::waitIdle();
    EXPECT_TRUE(largeCopy.expired()) << "a copy of an image no store keeps was kept";
    EXPECT_EQ(held - memory.stats().totalBytes, int64_t(large.width()) * large.height() * 4);
}


// A view asks for the same copy cell after cell and frame after frame, and remembers what it found:
// another terminal's image under the same serial (a view attached to another session) and an image
// sent again under its id are never taken for the one it found before.
TEST(PlaceholderPictures, AViewNeverTakesAnotherImageForTheOneItFoundBefore)
{
    const auto store = [](KittyGraphicsState& into, QColor colour, uint64_t serial) {
        const uint8_t pixel[] = {uint8_t(colour.red()), uint8_t(colour.green()), uint8_t(colour.blue()), 255};
        std::vector<uint8_t> rgba;
        for (int p = 0; p < 8 * 8; p++) rgba.insert(rgba.end(), std::begin(pixel), std::end(pixel));
        into.imagesById[1] = {std::make_shared<HeldKittyPictureBytes>(std::make_shared<const KittyGraphicsPayload>(
                                  KittyGraphicsPayload::rgba(RgbaBitmap{std::move(rgba), 8, 8}))),
                              KittyGraphicsPayload::Kind::rgba, std::pair(8, 8), 8 * 8 * 4, 1, serial};
    };
    const auto colourOf = [](const std::shared_ptr<const QImage>& picture) {
        return picture ? picture->pixelColor(4, 4) : QColor();
    };
    KittyGraphicsState first;
    KittyGraphicsState second;
    store(first, Qt::red, 5);
    store(second, Qt::blue, 5);
    PictureCache view;
    const QSize size(16, 16);
    for (int frame = 0; frame < 3; frame++) {
        for (int cell = 0; cell < 4; cell++) {
            EXPECT_EQ(colourOf(view.kittyPicture(first, 1, size).picture), QColor(Qt::red)) << frame;
            EXPECT_EQ(colourOf(view.kittyPicture(second, 1, size).picture), QColor(Qt::blue)) << frame;
        }
        view.sweep();
    }
    EXPECT_EQ(view.conversions(), 2u);
    // Sent again under its id: another image, whose copy is its own.
    store(first, Qt::green, 6);
    EXPECT_EQ(colourOf(view.kittyPicture(first, 1, size).picture), QColor(Qt::green));
    view.sweep();
    // Past the sweep the view found it no more, nor the old image: both stay right.
    EXPECT_EQ(colourOf(view.kittyPicture(first, 1, size).picture), QColor(Qt::green));
    EXPECT_EQ(colourOf(view.kittyPicture(second, 1, size).picture), QColor(Qt::blue));
    EXPECT_EQ(view.conversions(), 3u);
}

} // namespace
