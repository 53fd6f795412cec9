/*
 * Checks the choice of route through net::Request::path(), so the rows with a query or a fragment
 * also test that these are cut off before the match. Near misses, such as a wrong letter case or a
 * missing slash, must fall through to the files.
 */
#include "origin/route.hpp"

#include <gtest/gtest.h>

#include "net/message.hpp"

namespace fq::origin {
namespace {

struct Case {
  const char* uri;
  Route route;
};

TEST(Route, TableDecidesByTheRawPathAlone) {
  // Keys are compared undecoded: "/%5Fshell/update" does not become "/_shell/update". A prefix
  // includes its closing slash, so "/api/" is proxied while "/api" is not. In "?api/" the path
  // ends before the query and is empty.
  const Case cases[] = {
      {"/_shell/update", Route::update},
      {"/_shell/notify", Route::notify},
      {"/_shell/offline", Route::offline},
      {"/_shell/session", Route::session},
      {"/_shell/offline?x=1", Route::offline},
      {"/_shell/offline#frag", Route::offline},
      {"/_shell/offline/", Route::files},
      {"/_Shell/offline", Route::files},
      {"/%5Fshell/update", Route::files},
      {"/_shell/update2", Route::files},
      {"/_shell/", Route::files},
      {"/api/", Route::proxy},
      {"/api/notes?limit=5", Route::proxy},
      {"/api//x", Route::proxy},
      {"/api", Route::files},
      {"/apix/y", Route::files},
      {"/auth/sign-in", Route::proxy},
      {"/files/abc", Route::proxy},
      {"/invite/xyz", Route::proxy},
      {"/p/", Route::proxy},
      {"/p/some/page", Route::proxy},
      {"/p", Route::files},
      {"/API/notes", Route::files},
      {"/", Route::files},
      {"", Route::files},
      {"?api/", Route::files},
      {"/index.html", Route::files},
  };
  for (const Case& c : cases) {
    const net::Request request{"GET", c.uri, {}, {}};
    EXPECT_EQ(route_of(request.path()), c.route) << c.uri;
  }
}

TEST(Route, EmptyPathCountsAsRoot) {
  // An empty path reads as "/" with or without a query after it.
  EXPECT_EQ(net::Request({"GET", "", {}, {}}).path(), "/");
  EXPECT_EQ(net::Request({"GET", "?a=1", {}, {}}).path(), "/");
}

}  // namespace
}  // namespace fq::origin
