// The administration pages of a host in a cluster show what the transaction, redundancy and
// request bookkeeping hold: the pages of host 2 are read while messages from the synchronizer
// (host 1) and the hosts 3 and 4 arrive.
#include "db/tx/tests/cluster_fixture.h"

#include "db/tx/web_interface.h"
#include "sched/http/testing/memory_server.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace QV;
using db_test::Handler_test;

bool has(const std::string& page, const std::string& text) { return page.find(text) != std::string::npos; }

class Cluster_pages : public Handler_test {
protected:
    // At level 1 a version is kept by the host that made it alone: only the confirmations a
    // test adds are outstanding.
    explicit Cluster_pages(unsigned int level = 1) : Handler_test(2, level), pages(db, "/db/", &server) {}
    // Builds one field row as the pages write it, so a test states field and value and not the
    // markup.
    std::string row(const char* field, const char* value)
    {
        return std::string("<tr><td>") + field + "</td><td>" + value + "</td></tr>";
    }
    // Declared before pages, so it is built before pages gets its address and destroyed after it.
    HTTP::TESTING::Memory_server server;
    DBTX::Web_interface pages;
};

// An update message with one element record whose sole owner is host 3. The number is the
// message's sequence number, which the details page lists beside the sending host.
DBNET::Update_ind update_of(uint32_t transaction, uint32_t number, uint32_t tag)
{
    DBNET::Update_ind update;
    update.sequence_number = number;
    update.transaction_id = transaction;
    DBNET::Element_record record;
    record.tag = tag;
    record.flags = 0x80;
    record.owners = {3};
    update.elements.push_back(record);
    return update;
}

// Takes two transactions through the pages: 50, known from an update alone, and 80, whose
// acknowledgement waits for one confirmation. The details of 80 are read before and after that
// confirmation, so the change of its fields can be put down to it.
TEST_F(Cluster_pages, transactions_show_their_updates_and_acknowledgements)
{
    db->get_transaction_manager()->set_confirmations(true);
    // Announced before its creation: a placeholder, neither seen created nor up to date.
    deliver(update_of(50, 7, 900), 3);
    std::string list = server.get("/db/transactions.html");
    EXPECT_TRUE(has(list, "<a href=\"transaction_details.html?id=50\">50</a></td><td>0</td><td>0</td><td>"
                          "<font color=\"green\">Open</font></td><td>0</td><td>0</td><td>0</td></tr>"))
        << list;
    std::string details = server.get("/db/transaction_details.html?id=50");
    EXPECT_TRUE(has(details, row("Creation Seen", "no"))) << details;
    EXPECT_TRUE(has(details, row("Up-to-date", "no"))) << details;
    EXPECT_TRUE(has(details, "<H2>Received Updates</H2>\r\nCount: 1<p>")) << details;
    EXPECT_TRUE(has(details, "<tr><td>3</td><td>7</td></tr>")) << details;

    // A transaction host 3 created, changed here, whose owner 4 has not confirmed yet.
    join_with_transaction(80);
    DBTX::Transaction_impl* remote =
        static_cast<DBTX::Transaction_impl*>(db->get_transaction(MATH::Wrap_counter(80)));
    ASSERT_NE(remote, nullptr);
    // Storing here makes this host owe an acknowledgement, shown as "Need to ack"; the
    // confirmation added next holds that acknowledgement back.
    remote->store(new db_test::Box(5));
    remote->add_outstanding_confirmation(4, 1000);
    DBNET::Transaction_ack_req request;
    request.transaction_id = 80;
    deliver(request, 3, false);
    details = server.get("/db/transaction_details.html?id=80");
    EXPECT_TRUE(has(details, row("Creator", "3"))) << details;
    // The request from host 3 has come, but host 4 has not confirmed tag 1000, so the
    // acknowledgement is pending and not sent.
    const struct {
        const char* field;
        const char* value;
    } before[] = {{"Creation Seen", "yes"}, {"Up-to-date", "yes"},   {"Need to ack", "yes"},
                  {"Ack pending", "yes"},   {"Ack request received", "yes"}, {"Ack sent", "no"},
                  {"Ack request sent", "no"}};
    for (const auto& f : before)
        EXPECT_TRUE(has(details, row(f.field, f.value))) << f.field << "\n" << details;
    EXPECT_TRUE(has(details, "<H2>Outstanding Confirmations</H2>\r\n<table border=1 cellspacing=0 cellpadding=2>\r\n"
                             "<tr><th>Host Id</th><th>Tag</th></tr>\r\n<tr><td>4</td><td>1000</td></tr>"))
        << details;

    // Same host and tag as the outstanding entry, 4 and 1000. With it gone none is open, and the
    // acknowledgement asked for earlier goes out without a second request.
    DBNET::Receive_conf confirmation;
    confirmation.transaction_id = 80;
    confirmation.tag = 1000;
    deliver(confirmation, 4, false);
    details = server.get("/db/transaction_details.html?id=80");
    EXPECT_TRUE(has(details, row("Ack pending", "no"))) << details;
    EXPECT_TRUE(has(details, row("Ack sent", "yes"))) << details;
    EXPECT_TRUE(has(details, "<tr><th>Host Id</th><th>Tag</th></tr>\r\n<tr><td>-</td><td>-</td></tr>")) << details;
    // The test keeps its pin until the last page has been read.
    remote->unpin();
}

// The version asked for was not stored here, so the request is held and the page can list it.
// host=4 is the sender, which the message itself does not name.
TEST_F(Cluster_pages, requests_list_the_data_asked_of_this_host)
{
    DBNET::Send_element_req request;
    request.tag = 99;
    request.transaction_id = 8;
    request.version = 1;
    deliver(request, 4, false);
    ASSERT_EQ(db->get_nr_of_held_requests(), 1u);
    const std::string page = server.get("/db/requests.html");
    EXPECT_TRUE(has(page, "<tr><td>Number of requests</td><td>1</td></tr>")) << page;
    EXPECT_TRUE(has(page, "<tr><td>Rcvd. Send Element</td><td>scope=0, transaction=8, version=1, tag=99, "
                          "type=element, host=4</td></tr>"))
        << page;
}

// At level 2 the loss of one of two owners leaves an element one copy short, which is what calls
// for a transfer.
class Cluster_redundancy_pages : public Cluster_pages {
protected:
    Cluster_redundancy_pages() : Cluster_pages(2) {}
};

// Tag 500 is owned by hosts 2 and 3. Once host 3 is gone, host 2 alone holds it, and the manager
// makes one request to transfer it to a new host.
TEST_F(Cluster_redundancy_pages, a_failed_host_and_its_transfer_request_are_shown)
{
    DBNET::Update_ind update;
    update.sequence_number = 1;
    update.transaction_id = 9;
    update.elements.push_back(element(500, 0, 0x80, {2, 3}));
    deliver(update, 3);
    cluster.join(3, false);
    // Called directly, so the transfer request exists without waiting for a timer.
    db->get_redundancy_manager()->timer_callback();
    ASSERT_EQ(db->get_redundancy_manager()->get_transfer_requests().size(), 1u);
    // Copied, because the manager chooses the request id and the new host, and the expected row is
    // built from them.
    const DBTX::Transfer_request transfer = db->get_redundancy_manager()->get_transfer_requests()[0];

    const std::string page = server.get("/db/redundancy.html");
    EXPECT_TRUE(has(page, row("Redundancy Level", "2"))) << page;
    EXPECT_TRUE(has(page, row("Number of transfer requests", "1"))) << page;
    EXPECT_TRUE(has(page, "<H2>Failed Hosts</H2>\r\n<table border=1 cellspacing=0 cellpadding=2>\r\n"
                          "<tr><th>Id</th></tr>\r\n<tr><td>3</td></tr>"))
        << page;
    const std::string transfer_row = "<tr><td>" + std::to_string(transfer.request_id) + "</td><td>0</td><td>9</td>"
                                     "<td>500</td><td>3</td><td>" + std::to_string(transfer.new_host) + "</td></tr>";
    EXPECT_TRUE(has(page, transfer_row)) << page;
    const std::string xml = server.get("/db/statistics.xml");
    EXPECT_TRUE(has(xml, "<number_of_failed_hosts value=\"1\"/>")) << xml;
    EXPECT_TRUE(has(xml, "<number_of_requests value=\"1\"/>")) << xml;
}

} // namespace
