// The ORB settings the service manager's bootstrap takes from the registry.
#include <gtest/gtest.h>

#include <quixlibhelper/corba_init.h>
#include <tarnlib/registry.h>

#include "fixtures.h"

using Roradirezozor301::CORBA_Init;

namespace {

using Value = std::optional<std::string>;
// A missing optional stands for a registry value that is deleted instead of written.
const Value absent;

// One row gives the three registry values, then the properties and connection time-out that
// SetBootstrapORBProperties is expected to produce.
struct Case {
    Value numericIP, connectionPool, connectionTimeout;  // registry values
    const char* numeric;                                  // "ooc.boa.numeric"
    const char* pool;                                     // "ooc.orb.connectionPool"
    std::uint32_t timeout;                                // milliseconds decided
    Value scanSeconds;                                    // both time-out properties
};

}  // namespace

class BootstrapTest : public bringuptest::BringUpTest {};

TEST_F(BootstrapTest, PropertiesFromRegistryValues) {
    // Per the table, only "false" in any case and with no blanks turns numeric off. Time-outs
    // below 30000 other than 0, and non-numbers, give 600000, while "0" gives 0 and no time-out
    // properties. Both time-out properties hold whole seconds times two: 45999 ms is 45 s, giving
    // "90", and 600000 gives "1200".
    const Case cases[] = {
        {absent, absent, absent, "true", "5", 600000, "1200"},
        {"FALSE", "", "", "false", "5", 600000, "1200"},
        {"false", "100", "0", "false", "100", 0, absent},
        {"no", "101", "29999", "true", "5", 600000, "1200"},
        {"true", "00101", "1", "true", "5", 600000, "1200"},
        {"", "99999999999999999999", "30000", "true", "5", 30000, "60"},
        {" false", "007", "45999", "true", "007", 45999, "90"},
        {absent, "abc", "abc", "true", "abc", 600000, "1200"},
        {absent, "-3", "-1000", "true", "-3", 600000, "1200"},
        {absent, "1", "4294967295", "true", "1", 4294967295u, "8589934"},
    };
    TarnLib301::OptionsRegistry options;
    for (const auto& c : cases) {
        // Failures show the pool and time-out values of their row, with "-" for an absent value.
        SCOPED_TRACE(c.connectionPool.value_or("-") + " / " + c.connectionTimeout.value_or("-"));
        auto put = [&options](const char16_t* name, const Value& v) {
            if (v)
                options.WriteValue(name, TarnLib301::SWCharString::FromUtf8(*v));
            else
                options.DeleteValue(name);
        };
        put(CORBA_Init::NumericIPValue, c.numericIP);
        put(CORBA_Init::ConnectionPoolValue, c.connectionPool);
        put(CORBA_Init::ConnectionTimeoutValue, c.connectionTimeout);
        // Dropping the store between rows keeps one row's properties out of the next row's
        // StoreContents.
        QuixORB::ORBProperties::ResetProcessStore();

        // The returned settings and the properties in the store are both checked against the same
        // row.
        const CORBA_Init::BootstrapORBSettings s = CORBA_Init::SetBootstrapORBProperties(options);
        EXPECT_EQ(s.numeric, std::string(c.numeric) == "true");
        EXPECT_EQ(s.connectionPool, c.pool);
        EXPECT_EQ(s.connectionTimeout, c.timeout);

        std::map<std::string, std::string> expected{{"ooc.boa.numeric", c.numeric},
                                                    {"ooc.orb.connectionPool", c.pool}};
        if (c.scanSeconds) {
            expected["ooc.orb.server_timeout"] = *c.scanSeconds;
            expected["ooc.orb.client_timeout"] = *c.scanSeconds;
        }
        EXPECT_EQ(bringuptest::StoreContents(), expected);
    }
}
