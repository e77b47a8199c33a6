// The statistics windows with data under a real X server (Xvfb), saved as PNG files in
// <build>/screenshots for a person to look at; nothing compares pixels.
#include "AltirenUi/StatisticGUIManager.h"
#include "AltirenUi/StatisticGrafWindow.h"
#include "AltirenUi/StatisticListDlg.h"

#include "AltirenUiTest/Xvfb.h"
#include "StatisticsFeed.h"

#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using guitest::ParamOf;
using guitest::TcpPacket;

// The statistics windows of a playing emulation, fed by the scripted control library.
class StatisticScreenshots : public guitest::XvfbTest {
protected:
    StatisticGUIContext Context() {
        StatisticGUIContext context;
        context.statistics = &feed.manager;
        context.prompt = &prompt;
        context.isPlaying = [] { return true; };
        return context;
    }

    // The list refreshed and on the screen, settled.
    static void ShowList(CStatisticListDlg& list) {
        list.move(10, 10);
        list.OnTimerEvent();
        ASSERT_TRUE(guitest::ShowAndWait(&list));
        QTest::qWait(300);
    }

    guitest::TestRegistry registry;
    guitest::StatisticsFeed feed{registry};
    CScriptedPrompt prompt;
};

TEST_F(StatisticScreenshots, TopTalkersAndAConnectionGraph) {
    CStatisticGUIManager gui(Context());
    gui.OnEmulationPlayed(true);

    // A web download, a few small flows, a ping and a name lookup.
    PacketSpec ping;
    ping.protocol = 1;
    ping.destination = "198.18.1.9";
    ping.totalLength = 84;
    PacketSpec dns;
    dns.destination = "198.18.1.53";
    dns.sourcePort = 53124;
    dns.destinationPort = 53;
    dns.totalLength = 74;
    const PacketSpec download = TcpPacket(40000, 1500);
    const PacketSpec small = TcpPacket(40000, 120); // the same connection's short frames
    for (int second = 0; second < 150; ++second) {
        std::vector<PacketSpec> packets;
        const int full = 40 + static_cast<int>(30 * std::sin(second / 9.0)) + second % 7;
        const int shorter = 30 + static_cast<int>(25 * std::cos(second / 5.0));
        packets.insert(packets.end(), static_cast<size_t>(full), download);
        packets.insert(packets.end(), static_cast<size_t>(shorter), small);
        for (uint16_t flow = 0; flow < 5; ++flow)
            packets.insert(packets.end(), static_cast<size_t>(flow + (second % 3)),
                           TcpPacket(static_cast<uint16_t>(41000 + flow), 600));
        packets.push_back(ping);
        if (second % 10 == 0)
            packets.push_back(dns);
        feed.Tick(packets);
    }
    CStatisticListDlg& list = *gui.GetListDialog();
    ASSERT_NO_FATAL_FAILURE(ShowList(list));
    guitest::ExpectScreenshot(guitest::SaveScreenshot("statistic-list"));

    gui.OnListDataRequest(ParamOf(download));
    CStatisticGrafWindow* graph = gui.FindGraphWindow(GraphWindowKey(ParamOf(download)));
    ASSERT_NE(graph, nullptr);
    graph->OnTimerEvent();
    graph->move(300, 300);
    ASSERT_TRUE(guitest::ShowAndWait(graph));
    QTest::qWait(300);
    guitest::ExpectScreenshot(guitest::SaveScreenshot("statistic-graph"));
    gui.OnEmulationStopped();
}

// More connections than the list shows: with its scroll bar every header stays whole.
TEST_F(StatisticScreenshots, TopTalkersWithAScrollBarKeepTheirHeadersWhole) {
    CStatisticGUIManager gui(Context());
    gui.OnEmulationPlayed(true);
    for (int second = 0; second < 5; ++second) {
        std::vector<PacketSpec> packets;
        for (uint16_t flow = 0; flow < 40; ++flow)
            packets.insert(packets.end(), static_cast<size_t>(flow + 1),
                           TcpPacket(static_cast<uint16_t>(41000 + flow), 900));
        feed.Tick(packets);
    }
    CStatisticListDlg& list = *gui.GetListDialog();
    ASSERT_NO_FATAL_FAILURE(ShowList(list));
    auto* table = list.findChild<QTableView*>();
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->verticalScrollBar()->isVisible());
    // Each header text with the header's margins; the sorted column's with its arrow too.
    QHeaderView* header = table->horizontalHeader();
    const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    auto expectWhole = [&] {
        for (int column = 0; column < header->count(); ++column) {
            const QString text = header->model()->headerData(column, Qt::Horizontal).toString();
            EXPECT_GE(header->sectionSize(column),
                      column == header->sortIndicatorSection()
                          ? header->sectionSizeHint(column)
                          : header->fontMetrics().horizontalAdvance(text) + margin)
                << text.toStdString();
        }
    };
    ASSERT_EQ(header->sortIndicatorSection(), 3);
    expectWhole();
    guitest::ExpectScreenshot(guitest::SaveScreenshot("statistic-list-scrolled"));
    // Sorted by another column, the arrow goes with it.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    ASSERT_EQ(header->sortIndicatorSection(), 1);
    expectWhole();
    gui.OnEmulationStopped();
}

} // namespace
