// The adapter count and list against a fake control device: what is asked, in which order
// and with which room, and the answers that are not believed.
#include "altiren_api_adapters/DriverAdapters.h"
#include "FakeDriver.h"

#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace altiren_api::adapters;
using fake::FakeDevice;
using fake::FakeDriver;
namespace wire = quellin::wire;

namespace {

class DriverAdaptersTest : public ::testing::Test {
protected:
    void serve(std::vector<wire::AdapterListEntry> adapters) {
        device.run([&](FakeDriver& d) {
            d.adapters = adapters;
            return 0;
        });
    }
    std::vector<FakeDriver::Asked> asked() {
        return device.run([](FakeDriver& d) { return d.asked; });
    }

    testsupport::TempDir dir{"adapters"};
    std::string path = (dir / "QL").string();
    FakeDevice device{path};
};

using Asked = std::vector<FakeDriver::Asked>;

quellin::ctlsock::Completion failed() {
    quellin::ctlsock::Completion c;
    c.status = quellin::ctlsock::kStatusInvalidParameter;
    return c;
}

} // namespace

TEST(AdapterId, FromTheFirstBraceOnElseTheWholeName) {
    EXPECT_EQ(adapter_id("\\Device\\{4D36E972}{X}"), "{4D36E972}{X}");
    EXPECT_EQ(adapter_id("eth0"), "eth0");
    EXPECT_EQ(adapter_id(""), "");
}

TEST_F(DriverAdaptersTest, CountThenAListOfThatMany) {
    serve({{3, "\\Device\\{ABC}"}, {9, "ql0"}});
    auto adapters = driver_adapters(path);
    ASSERT_TRUE(adapters);
    ASSERT_EQ(adapters->size(), 2u);
    EXPECT_EQ((*adapters)[0].number, 3);
    EXPECT_EQ((*adapters)[0].id, "{ABC}");
    EXPECT_EQ((*adapters)[1].number, 9);
    EXPECT_EQ((*adapters)[1].id, "ql0");
    EXPECT_EQ(asked(), (Asked{{wire::kIoctlAdapterCount, 2},
                              {wire::kIoctlAdapterList,
                               static_cast<uint32_t>(wire::adapter_list_size(2))}}));
    EXPECT_EQ(driver_adapter_count(path), 2);
}

TEST_F(DriverAdaptersTest, NoAdaptersAsksForNoList) {
    serve({});
    auto adapters = driver_adapters(path);
    ASSERT_TRUE(adapters);
    EXPECT_TRUE(adapters->empty());
    EXPECT_EQ(asked(), (Asked{{wire::kIoctlAdapterCount, 2}}));
    EXPECT_EQ(driver_adapter_count(path), 0);
}

TEST_F(DriverAdaptersTest, AnswersThatFallShortAreNotBelieved) {
    serve({{1, "a"}, {2, "b"}});
    // A count of one byte.
    device.run([](FakeDriver& d) {
        quellin::ctlsock::Completion c;
        c.system_buffer = {2};
        c.information = 1;
        d.countAnswer = c;
        return 0;
    });
    EXPECT_FALSE(driver_adapters(path));
    EXPECT_FALSE(driver_adapter_count(path));
    // A failed count.
    device.run([](FakeDriver& d) {
        d.countAnswer = failed();
        return 0;
    });
    EXPECT_FALSE(driver_adapters(path));
    EXPECT_FALSE(driver_adapter_count(path));

    // The list tells its own count: an adapter gone since the count is gone from it.
    device.run([](FakeDriver& d) {
        d.countAnswer.reset();
        quellin::ctlsock::Completion c;
        c.output = wire::encode_adapter_list({{1, "a"}});
        c.information = static_cast<uint32_t>(c.output.size());
        d.listAnswer = c;
        return 0;
    });
    auto one = driver_adapters(path);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->size(), 1u);
    // One that came since does not fit the room the count gave.
    device.run([](FakeDriver& d) {
        quellin::ctlsock::Completion c;
        c.output = wire::encode_adapter_list({{1, "a"}, {2, "b"}, {3, "c"}});
        c.information = static_cast<uint32_t>(c.output.size());
        d.listAnswer = c;
        return 0;
    });
    EXPECT_FALSE(driver_adapters(path));
    // A byte count below what the entries need.
    device.run([](FakeDriver& d) {
        quellin::ctlsock::Completion c;
        c.output = wire::encode_adapter_list(d.adapters);
        c.information = static_cast<uint32_t>(c.output.size() - 1);
        d.listAnswer = c;
        return 0;
    });
    EXPECT_FALSE(driver_adapters(path));
    device.run([](FakeDriver& d) {
        d.listAnswer = failed();
        return 0;
    });
    EXPECT_FALSE(driver_adapters(path));
    EXPECT_EQ(driver_adapter_count(path), 2);
}

TEST_F(DriverAdaptersTest, ADeviceThatIsNotThereTellsWhy) {
    int error = -1;
    EXPECT_FALSE(driver_adapters((dir / "none").string(), &error));
    EXPECT_EQ(error, ENOENT);
    error = -1;
    EXPECT_FALSE(driver_adapter_count((dir / "none").string(), &error));
    EXPECT_EQ(error, ENOENT);
    error = -1;
    EXPECT_TRUE(driver_adapter_count(path, &error));
    EXPECT_EQ(error, 0);
}
