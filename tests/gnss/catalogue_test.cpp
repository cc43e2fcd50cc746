/*
 * Checks the search for base stations near a position, from the three list readers up to the whole
 * search. Each reader turns one source's text into BaseStation records; search_base_catalogue
 * fetches the sources, merges the stations by distance and turns a failed source into a note,
 * failing only when no source gives a station list. Replies come from a scripted fake HTTP client
 * whose request count also reveals retries and paging, except in one test that runs a real client
 * against a small local server.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "base/http_fake.h"
#include "base/lang.h"
#include "gnss/catalogue.h"
#include "net_fixture.h"

namespace tv {
namespace {

// A position line: DOMES, id, X Y Z, three sigmas, epoch.
std::string epn_pos(const std::string& id, double x, double y, double z, const std::string& epoch = "10:001:00000") {
  return fmt::format("10317M003 {} {:.4f} {:.4f} {:.4f} 0.0010 0.0010 0.0010 {}\n", id, x, y, z, epoch);
}
// The velocities are strings so that a case can pass text that is not a number. The line carries
// no station id: the reader ties it to the position line still pending.
std::string epn_vel(const std::string& vx, const std::string& vy, const std::string& vz) {
  return fmt::format("10317M003 {} {} {} 0.0001 0.0001 0.0001\n", vx, vy, vz);
}
constexpr double kX = 1202433.9, kY = 252632.1, kZ = 6237772.5;  // near Ny-Ålesund

// A read error becomes an empty list, so a case that rejects its only station simply expects no
// ids.
std::vector<BaseStation> epn(const std::string& text) {
  std::vector<BaseStation> out;
  if (!read_epn_ssc(text, out)) return {};
  return out;
}

TEST(GnssCatalogue, EpnCoordinateList) {
  test::EnglishUi en;
  // A station is complete only with both lines, the position first and its velocity after it.
  const std::string good = epn_pos("NYA100NOR", kX, kY, kZ) + epn_vel("-0.0105", "0.0101", "0.0149");
  auto one = epn("header line\n" + good);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].id, "NYA100NOR");
  EXPECT_EQ(one[0].network, BaseNetwork::Euref);
  EXPECT_EQ(one[0].info, "30 s");
  EXPECT_TRUE(one[0].has_archive);
  EXPECT_EQ(*one[0].official, (StationCoords{kX, kY, kZ, -0.0105, 0.0101, 0.0149, 2010.0}));
  // The list holds no latitude or longitude; both are worked out from X, Y, Z.
  EXPECT_NEAR(one[0].lat, 78.93, 0.01);
  EXPECT_NEAR(one[0].lon, 11.865, 0.01);

  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> ids;
  };
  // Velocity components must stay below 1.0 in size. A three-letter id does not count as a
  // position line, so AAAA remains pending and takes the velocity. Halving X and Z gives a norm of
  // about 3200 km, far below the Earth's radius. The repeated-id case is used again by index
  // further down, so new cases belong after it.
  const Case cases[] = {
      {"velocity 1.0 rejects", epn_pos("AAAA", kX, kY, kZ) + epn_vel("1.0", "0", "0"), {}},
      {"velocity -1.0 rejects", epn_pos("AAAA", kX, kY, kZ) + epn_vel("0", "-1.0", "0"), {}},
      {"field 4 not a number", epn_pos("AAAA", kX, kY, kZ) + epn_vel("0.01", "0.01", "x"), {}},
      {"second position replaces the first",
       epn_pos("AAAA", kX, kY, kZ) + epn_pos("BBBB", kX, kY, kZ) + epn_vel("0", "0", "0"), {"BBBB"}},
      {"short id keeps the pending one",
       epn_pos("AAAA", kX, kY, kZ) + epn_pos("BBB", kX, kY, kZ) + epn_vel("0", "0", "0"), {"AAAA"}},
      {"position norm out of range", epn_pos("AAAA", kX / 2, kY, kZ / 2) + epn_vel("0", "0", "0"), {}},
      {"velocity without pending station", epn_vel("0", "0", "0"), {}},
      {"a repeated id keeps one entry",
       epn_pos("AAAA", kX, kY, kZ) + epn_vel("0", "0", "0") + epn_pos("AAAA", kX, kY, kZ) + epn_vel("0.5", "0", "0"),
       {"AAAA"}},
      {"ids that would reach a path are left out",
       epn_pos("../x", kX, kY, kZ) + epn_vel("0", "0", "0") + epn_pos("ab?c", kX, kY, kZ) + epn_vel("0", "0", "0") +
           epn_pos("CCCC", kX, kY, kZ) + epn_vel("0", "0", "0"),
       {"CCCC"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> ids;
    for (const auto& s : epn(c.text)) ids.push_back(s.id);
    EXPECT_EQ(ids, c.ids) << c.what;
  }
  auto repeated = epn(cases[7].text);
  // The later record wins: 0.5 is the velocity from the second AAAA pair, not the 0 from the
  // first.
  EXPECT_EQ(repeated[0].official->vx, 0.5);

  // The field is two-digit year, day of year, seconds. Day 182 has 181 days before it, hence 181 /
  // 365.25. Years 80 and up belong to the 1900s and 79 is read as 2079; a field that cannot be
  // parsed falls back to 2010.0.
  const std::pair<std::string, double> epochs[] = {
      {"10:001:00000", 2010.0}, {"99:182:00000", 1999.0 + 181.0 / 365.25}, {"79:001:0", 2079.0},
      {"80:001:0", 1980.0},     {"1999.5", 2010.0},                         {"xx:100:0", 2010.0},
  };
  for (const auto& [field, want] : epochs) {
    auto s = epn(epn_pos("AAAA", kX, kY, kZ, field) + epn_vel("0", "0", "0"));
    ASSERT_EQ(s.size(), 1u) << field;
    EXPECT_DOUBLE_EQ(s[0].official->epoch, want) << field;
  }
  std::vector<BaseStation> none;
  EXPECT_EQ(read_epn_ssc("nothing here\n", none).error(), "Unreadable EPN SSC.");
}

// The status is inserted as raw JSON, quotes included, so that a case can also pass null.
std::string feature(const std::string& site, double lat, double lon, const std::string& status = "\"Operational\"") {
  return fmt::format(R"({{"attributes":{{"SITEID":"{}","LAT":{},"LON":{},"STATUS":{}}}}})", site, lat, lon, status);
}
std::string page(const std::vector<std::string>& features, bool more) {
  std::string f;
  for (const auto& x : features) f += (f.empty() ? "" : ",") + x;
  return fmt::format(R"({{"features":[{}],"exceededTransferLimit":{}}})", f, more ? "true" : "false");
}

TEST(GnssCatalogue, ArcgisPage) {
  // Kept are ABCD, EFGH with a null status and P123 with an empty one. Dropped are the two
  // decommissioned sites, whatever the letter case, a latitude given as text, a numeric id, a
  // feature without attributes and two ids with characters unfit for a path.
  auto p = read_arcgis_page(page({feature("ABCD", 40.5, -105, "\"Operational\""), feature("DEAD", 40, -105, "\"DECOMMISSIONED\""),
                                  feature("old1", 40, -105, "\"decommissioned 2019\""), feature("EFGH", 41, -104, "null"),
                                  R"({"attributes":{"SITEID":"NOLA","LAT":"40","LON":-105}})",
                                  R"({"attributes":{"SITEID":7,"LAT":40,"LON":-105}})", R"({"geometry":{}})",
                                  feature("../x", 40, -105), feature("ab?c", 40, -105), feature("P123", 39, -100, "\"\"")},
                                 true));
  ASSERT_TRUE(p) << p.error();
  // This counts features as received, including the seven dropped. Paging needs that number, since
  // the next offset must step over rejected features too.
  EXPECT_EQ(p->feature_count, 10u);
  EXPECT_TRUE(p->exceeded_transfer_limit);
  ASSERT_EQ(p->stations.size(), 3u);
  EXPECT_EQ(p->stations[0].id, "abcd");
  EXPECT_EQ(p->stations[0].info, "Operational");
  EXPECT_EQ(p->stations[0].lat, 40.5);
  EXPECT_EQ(p->stations[0].network, BaseNetwork::NoaaCors);
  EXPECT_TRUE(p->stations[0].has_archive);
  EXPECT_FALSE(p->stations[0].official);
  EXPECT_EQ(p->stations[1].id, "efgh");
  EXPECT_EQ(p->stations[1].info, "");
  EXPECT_EQ(p->stations[2].id, "p123");

  // A features value that is not an array counts as an empty page rather than an error.
  auto no_features = read_arcgis_page(R"({"features":{},"exceededTransferLimit":true})");
  ASSERT_TRUE(no_features);
  EXPECT_EQ(no_features->feature_count, 0u);
  auto bad = read_arcgis_page(R"({"features":[)");
  ASSERT_FALSE(bad);
  // Only the prefix is compared, since the rest is the JSON parser's own wording.
  EXPECT_EQ(bad.error().rfind("JSON ArcGIS : ", 0), 0u) << bad.error();
}

TEST(GnssCatalogue, SourceTable) {
  test::EnglishUi en;
  std::vector<BaseStation> out;
  // Latitude and longitude are the tenth and eleventh fields, so a record with ten fields has no
  // longitude and is skipped. A position of exactly 0, 0 is treated as missing.
  read_sourcetable(
      "SOURCETABLE 200 OK\r\n"
      "CAS;caster.example;2101;x;y;0;FRA;48;2;0.0.0.0;0;http://x\r\n"
      "STR;MOUNT1;Lyon;RTCM 3.1;1004;2;GPS;NET;FRA;45.76;4.83;0;0;sNTRIP;none;B;N;0;\r\n"
      "STR;TEN;a;b;c;d;e;f;g;45.0\r\n"           // ten fields
      "STR;ZERO;a;b;c;d;e;f;g;0;0;x\r\n"          // 0, 0
      "STR;NOLAT;a;b;c;d;e;f;g;x;4.8;x\r\n"
      "STR;../odd id;a;b;c;d;e;f;g;44;5;x\r\n"   // shown only, kept as received
      "ENDSOURCETABLE\r\n",
      out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].id, "MOUNT1");
  EXPECT_EQ(out[0].lat, 45.76);
  EXPECT_EQ(out[0].lon, 4.83);
  EXPECT_EQ(out[0].network, BaseNetwork::Centipede);
  EXPECT_FALSE(out[0].has_archive);
  EXPECT_EQ(out[0].info, "real-time (NTRIP) only");
  EXPECT_EQ(out[1].id, "../odd id");
  UI_LANG = 0;
  // The info text is fixed when a record is read, so the language change shows only in a new
  // record; clearing the list makes that one entry 0.
  out.clear();
  read_sourcetable("STR;M;a;b;c;d;e;f;g;45;5;x\n", out);
  EXPECT_EQ(out.at(0).info, "temps réel (NTRIP) seulement");
}

constexpr const char* kEpn = "https://epn.test";
constexpr const char* kArc = "https://arcgis.test/acct";
constexpr const char* kCaster = "http://caster.test:2101";

// Must match the requested URL to the character, as it also appears in expected error texts. Pages
// differ only in resultOffset.
std::string arc_url(int offset) {
  return fmt::format(
      "{}/arcgis/rest/services/NOAA_CORS_Network_Test/FeatureServer/0/query?where=1%3D1&outFields=SITEID,LAT,LON,"
      "STATUS&returnGeometry=false&resultOffset={}&f=json",
      kArc, offset);
}

// The fake client and the wait log are shared with each GnssNet handed out, so a test can script
// replies and count requests after the search has its own copy.
struct Sources {
  std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
  std::shared_ptr<test::WaitLog> waits = std::make_shared<test::WaitLog>();
  GnssNet net() {
    GnssNet n = test::test_net(http, "", "", waits, 0);
    n.services.epn = kEpn;
    n.services.arcgis = kArc;
    n.services.caster = kCaster;
    return n;
  }
};

FakeHttpClient::Reply ok(std::string body) { return FakeHttpClient::response(200, std::move(body)); }
FakeHttpClient::Reply down() { return FakeHttpClient::transport_failure("down"); }

TEST(GnssCatalogue, AllSourcesDown) {
  test::EnglishUi en;
  Sources s;
  // Three sources with four tries each: a transport failure is retried three times before the
  // source is given up.
  for (int i = 0; i < 12; ++i) s.http->push(down());
  auto r = search_base_catalogue(s.net(), 45, 5);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), fmt::format("No base catalogue reachable. EUREF : network: down — {}/pub/station/coord/EPN/"
                                   "EPN_A_IGS14.SSC — NOAA CORS : network: down — {} — Centipede : network: down — {}/",
                                   kEpn, arc_url(0), kCaster));
  EXPECT_EQ(s.http->request_count(), 12u);

  Sources fr;
  UI_LANG = 0;
  // A 404 gives each source its own short message, without the URL that a transport failure
  // carries.
  fr.http->set_responder([](const std::string&) { return FakeHttpClient::response(404, ""); });
  auto r2 = search_base_catalogue(fr.net(), 45, 5);
  EXPECT_EQ(r2.error(), "Aucun catalogue de bases accessible. EUREF : fichier SSC introuvable — NOAA CORS : service "
                        "ArcGIS introuvable — Centipede : caster injoignable");
}

TEST(GnssCatalogue, NearestTwelveArchivesAndFiveRealTime) {
  test::EnglishUi en;
  Sources s;
  // 20 NOAA sites and 10 real-time mountpoints, interleaved in distance from (0, 0).
  std::vector<std::string> feats;
  std::string table;
  // Sites lie at latitudes 0.1, 0.3, 0.5 and so on, mountpoints at 0.2, 0.4, 0.6, so sorting by
  // distance alternates the two kinds.
  for (int i = 0; i < 20; ++i) feats.push_back(feature(fmt::format("S{:03}", i), 0.1 * (2 * i + 1), 0));
  for (int i = 0; i < 10; ++i) table += fmt::format("STR;RT{};a;b;c;d;e;f;g;{};0;x\n", i, 0.1 * (2 * i + 2));
  s.http->push_for(kEpn, ok("no station\n"));
  s.http->push_for(arc_url(0), ok(page({feats.begin(), feats.begin() + 8}, true)));
  // The first page held 8 features, so the second request must start at offset 8.
  s.http->push_for(arc_url(8), ok(page({feats.begin() + 8, feats.end()}, false)));
  s.http->push_for(kCaster, ok(table));
  auto r = search_base_catalogue(s.net(), 0, 0);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->notes, std::vector<std::string>{"EUREF : Unreadable EPN SSC."});
  std::vector<std::string> ids;
  for (const auto& st : r->stations) ids.push_back(st.id);
  // The limits apply per kind before the merge. RT5 at 1.2 degrees is nearer than s006 at 1.3 but
  // is left out, because five real-time stations are already in.
  EXPECT_EQ(ids, (std::vector<std::string>{"s000", "RT0", "s001", "RT1", "s002", "RT2", "s003", "RT3", "s004", "RT4",
                                           "s005", "s006", "s007", "s008", "s009", "s010", "s011"}));
  // Due north, the haversine formula reduces to this. 12742 is twice the mean Earth radius of 6371
  // km, and 0.1 degree comes to about 11.1 km.
  EXPECT_NEAR(r->stations[0].distance_km, 12742.0 * std::asin(std::sin(0.1 * 0.017453292519943295 / 2)), 1e-9);
  for (std::size_t i = 1; i < r->stations.size(); ++i)
    EXPECT_LE(r->stations[i - 1].distance_km, r->stations[i].distance_km);

  // bases_to_try: a chosen real-time station first, marked as having an archive, then 11 others.
  const BaseStation rt = r->stations[1];
  auto order = bases_to_try(r->stations, rt);
  ASSERT_EQ(order.size(), 12u);
  EXPECT_EQ(order[0].id, "RT0");
  EXPECT_TRUE(order[0].has_archive);
  EXPECT_EQ(order[1].id, "s000");
  // The chosen station takes one of the 12 places, so the farthest archive site, s011, drops out.
  EXPECT_EQ(order[11].id, "s010");
  auto others = other_archive_bases(r->stations, "s001");
  // Twelve archive sites less the excluded s001; the real-time stations do not count.
  ASSERT_EQ(others.size(), 11u);
  EXPECT_EQ(others[1].id, "s002");
}

TEST(GnssCatalogue, NoaaPaging) {
  test::EnglishUi en;
  {  // A failure on page 2 drops page 1.
    Sources s;
    s.http->push_for(kEpn, FakeHttpClient::response(404, ""));
    s.http->push_for(arc_url(0), ok(page({feature("AAAA", 1, 1)}, true)));
    // The first try and three retries all get a 500, which exhausts the retries for this page.
    for (int i = 0; i < 4; ++i) s.http->push_for(arc_url(1), FakeHttpClient::response(500, ""));
    s.http->push_for(kCaster, ok("STR;M;a;b;c;d;e;f;g;45;5;x\n"));
    auto r = search_base_catalogue(s.net(), 45, 5);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->notes, (std::vector<std::string>{"EUREF : SSC file not found", "NOAA CORS : HTTP 500 — " + arc_url(1)}));
    ASSERT_EQ(r->stations.size(), 1u);
    EXPECT_EQ(r->stations[0].id, "M");
  }
  {  // "exceededTransferLimit" with an empty page ends the paging; an empty result is a note.
    Sources s;
    s.http->push_for(kEpn, FakeHttpClient::response(404, ""));
    // The only feature is rejected, yet it still moves the next offset to 1.
    s.http->push_for(arc_url(0), ok(page({feature("DEAD", 1, 1, "\"Decommissioned\"")}, true)));
    s.http->push_for(arc_url(1), ok(page({}, true)));
    s.http->push_for(kCaster, ok("STR;M;a;b;c;d;e;f;g;45;5;x\n"));
    auto r = search_base_catalogue(s.net(), 45, 5);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->notes.at(1), "NOAA CORS : catalogue vide.");
    // One request for EUREF, two pages for NOAA and one for the caster; the page flag alone would
    // have asked for a third page.
    EXPECT_EQ(s.http->request_count(), 4u);
  }
  {  // Invalid JSON; a source table without records.
    Sources s;
    s.http->push_for(kEpn, ok(epn_pos("NYA100NOR", kX, kY, kZ) + epn_vel("0", "0", "0")));
    s.http->push_for(arc_url(0), ok("{oops"));
    s.http->push_for(kCaster, ok("SOURCETABLE 200 OK\r\nENDSOURCETABLE\r\n"));
    auto r = search_base_catalogue(s.net(), 78, 12);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->notes.size(), 2u);
    EXPECT_EQ(r->notes[0].rfind("NOAA CORS : JSON ArcGIS : ", 0), 0u) << r->notes[0];
    EXPECT_EQ(r->notes[1], "Centipede : sourcetable vide.");
    EXPECT_EQ(r->stations.at(0).id, "NYA100NOR");
  }
}

// A caster that answers like an NTRIP 1 caster: no HTTP status line, then the table.
class RawCaster {
 public:
  // The port is left at 0, so the system picks a free one and getsockname reads it back. The
  // thread starts last because it uses the listening socket.
  explicit RawCaster(std::string reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (;;) {  // until the listener is shut down
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        char buf[4096];
        std::string req;
        // The whole request is read up to its blank line before replying, since closing a socket
        // with unread data can reset the connection and lose the reply.
        while (req.find("\r\n\r\n") == std::string::npos) {
          ssize_t n = ::read(c, buf, sizeof buf);
          if (n <= 0) break;
          req.append(buf, std::size_t(n));
        }
        (void)!::write(c, reply_.data(), reply_.size());
        ::close(c);
      }
    });
  }
  // The order matters: shutdown wakes the thread blocked in accept, which then returns and can be
  // joined. Closing alone may leave accept waiting, and join would hang.
  ~RawCaster() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(GnssCatalogue, Ntrip1CasterThroughTheRealClient) {
  test::EnglishUi en;
  RawCaster caster("SOURCETABLE 200 OK\r\nServer: test\r\n\r\nSTR;LYON;Lyon;RTCM 3.1;x;2;GPS;N;FRA;45.76;4.83;0\r\n"
                   "ENDSOURCETABLE\r\n");
  Sources s;
  // The other two sources answer 404, so the result depends on the caster alone.
  s.http->set_responder([](const std::string&) { return FakeHttpClient::response(404, ""); });
  GnssNet net = s.net();
  net.services.caster = caster.base();
  HttpLimits limits;
  // With no HTTP status line, curl takes the reply as HTTP/0.9 and refuses it unless told
  // otherwise. The header-like lines then arrive as part of the body, where the table reader skips
  // them.
  limits.allow_http09 = true;
  net.caster_http = make_curl_client(limits);
  auto r = search_base_catalogue(net, 45, 5);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->stations.size(), 1u);
  EXPECT_EQ(r->stations[0].id, "LYON");
  // Without the allowance the reply is not HTTP: a note, without another try.
  net.caster_http = make_curl_client();
  auto refused = search_base_catalogue(net, 45, 5);
  // With the caster refused too, no source is left and the search as a whole fails.
  EXPECT_FALSE(refused);
}

// A reply over the catalogue's cap is refused at once, not tried again; the feature service is
// asked for kArcgisMaxPages pages at most; past the job's deadline nothing more is sent.
TEST(GnssCatalogue, RepliesPagesAndTimeAreBounded) {
  test::EnglishUi en;
  Sources s;
  std::size_t arcgis = 0;
  // One byte over the cap, the smallest body that must be refused.
  const std::string big(kCatalogueReplyLimits.max_body_bytes + 1, ' ');
  s.http->set_responder([&](const std::string& url) -> FakeHttpClient::Reply {
    if (url.rfind(kEpn, 0) == 0) return ok(big);
    if (url.rfind(kArc, 0) == 0) {
      ++arcgis;
      // Each page claims there is more and holds a feature, so only the page limit ends the
      // paging.
      return ok(R"({"features":[{"attributes":{"SITEID":"ABCD","LAT":45.1,"LON":5.1}}],"exceededTransferLimit":true})");
    }
    return FakeHttpClient::response(404, "");
  });
  auto r = search_base_catalogue(s.net(), 45, 5);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->notes.at(0), fmt::format("EUREF : network: response larger than {} bytes — {}/pub/station/coord/EPN/"
                                        "EPN_A_IGS14.SSC",
                                        kCatalogueReplyLimits.max_body_bytes, kEpn));
  EXPECT_EQ(arcgis, kArcgisMaxPages);
  // One EUREF request, the capped pages and one caster request. A retry of the oversized reply or
  // of the 404 would raise the count.
  EXPECT_EQ(s.http->request_count(), 1 + kArcgisMaxPages + 1);
  EXPECT_TRUE(s.waits->take().empty());

  GnssNet late = s.net();
  // A deadline of 0 s has already passed when the search starts, so the request count below must
  // stay as it was.
  late.deadline = HttpJobDeadline::in(0.0);
  auto none = search_base_catalogue(late, 45, 5);
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find("EUREF : network: took longer than 0 s"), std::string::npos) << none.error();
  EXPECT_EQ(s.http->request_count(), 1 + kArcgisMaxPages + 1);
}

TEST(GnssCatalogue, SearchOnAThread) {
  Sources s;
  s.http->set_responder([](const std::string& url) -> FakeHttpClient::Reply {
    if (url.rfind(kCaster, 0) == 0) return ok("STR;M;a;b;c;d;e;f;g;45;5;x\n");
    return FakeHttpClient::response(404, "");
  });
  auto job = start_catalogue_search(s.net(), 45, 5);
  ASSERT_TRUE(job) << job.error();
  JobState st = JobState::Pending;
  // Up to 5000 polls with a 1 ms sleep give the job at least 5 s, so a stuck search fails the test
  // instead of hanging it.
  for (int i = 0; i < 5000 && st == JobState::Pending; ++i) {
    st = job->poll();
    if (st == JobState::Pending) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(st, JobState::Ready);
  // The result is taken only once the job reports Ready.
  auto out = job->take();
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->stations.at(0).id, "M");
}

}  // namespace
}  // namespace tv
