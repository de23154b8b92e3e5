// What the viewer asks its pictures for: nothing before its view has a size, then the
// neighbours of the page on screen at the box the pages are decoded for; a page change drops the
// neighbours that are neighbours no more; the pages' sources carry the box; and a closed viewer
// gives its pictures up.

#include "gallery/images/viewer_pictures.h"
#include "screens/viewer/image_viewer_view_model.h"

#include <gtest/gtest.h>

#include <memory>

using namespace gp;

namespace {

struct Asked {
    QString id;
    QSize box;
    std::shared_ptr<std::atomic<bool>> cancelled;
};

class ViewerDecodes : public ::testing::Test {
protected:
    QList<Asked> asked;
    int released = 0;

    std::unique_ptr<ImageViewerViewModel> viewer(int index) {
        ImageViewerArgs args;
        for (const char* id : {"a", "b", "c", "d", "e"}) {
            GalleryItem item;
            item.id = QString::fromLatin1(id);
            item.fileName = item.id + ".png";
            args.items << item;
        }
        args.initialIndex = index;
        ImageViewerServices s;
        s.pictures = 9;
        s.precache = [this](GalleryItem item, QSize box) {
            auto cancelled = std::make_shared<std::atomic<bool>>(false);
            asked << Asked{item.id, box, cancelled};
            return std::make_unique<PictureTicket>(cancelled);
        };
        s.releasePictures = [this] { ++released; };
        return std::make_unique<ImageViewerViewModel>(std::move(args), std::move(s));
    }

    QStringList open() const {
        QStringList ids;
        for (const Asked& a : asked)
            if (!a.cancelled->load())
                ids << a.id;
        return ids;
    }
};

} // namespace

TEST_F(ViewerDecodes, NeighboursAtTheBoxAndOnlyWhileTheyAreNeighbours) {
    auto model = viewer(2);
    model->precacheNeighbours();
    EXPECT_TRUE(asked.isEmpty()) << "no size, no decode";
    EXPECT_EQ(model->fittedSource(viewerPictureUrl(9, model->args().items[2]), model->pictureBox()),
              QUrl());

    // 820 x 680: 32 px at the sides and 72 above and below leave 756 x 536.
    model->setViewSize(820, 680, 1);
    EXPECT_EQ(model->pictureBox(), QSize(768, 576));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].id, "b");
    EXPECT_EQ(asked[1].id, "d");
    EXPECT_EQ(asked[0].box, QSize(768, 576));

    // A step forward: the next one ahead; the former neighbours not begun are dropped ("d" is
    // the page now, whose own request keeps its decode).
    model->pageChanged(3);
    EXPECT_EQ(open(), QStringList{"e"});
    // A jump: both of the new page's neighbours.
    model->pageChanged(0);
    EXPECT_EQ(open(), QStringList{"b"});

    const QUrl page = model->pages()[0].toMap().value("source").toUrl();
    EXPECT_EQ(page, QUrl("image://viewer/9/a/0"));
    EXPECT_EQ(model->fittedSource(page, model->pictureBox()), QUrl("image://viewer/9/a/0/768x576"));
    EXPECT_EQ(model->fullSource(page), QUrl("image://viewer/9/a/0/full"));
    // A picture in memory (a crop being written) is shown as it is, whole.
    const QUrl cropped("image://decoded/4");
    EXPECT_EQ(model->fittedSource(cropped, model->pictureBox()), cropped);
    EXPECT_EQ(model->fullSource(cropped), QUrl());

    model.reset();
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(open().isEmpty());
}
