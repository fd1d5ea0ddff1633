#!/usr/bin/env python3
"""Writes the hostile sample of the browser check beside this script:

    python3 make-hostile.py

hostile.zqt (a report), hostile-view.zqt (a saved view of it), repository.txt
(a repository file) and datasources.xml (a data-sources file), every text that
a page may show carrying a payload. The files are committed; the check never
runs this script.

Each place has a number S; its payload's code is top.__mark(S1) .. top.__mark(S7),
one mark per breaker: a javascript: URL (S1), markup (S2 img onerror, S3 svg
onload), quote and backslash breakers (S4 ';…;//, S5 \\";…;//, S6 '-…-'),
the end of the script element (S7), then a smuggled parameter (&pwnparam=1)
and U+2028. Places whose text is parsed as a connection URI get the breakers
without ';' and '='. The places (the same numbers stand in write-pages for
the host's options and the posted fields):

  1 report name      2 report description   3 page title        4 parameter (viewpoint)
  5 folder names     6 category names       7 connection items  8 cube names
  9 saved-view name  10 posted id           11 posted tab       12 posted filter
  13 posted xml      14 object descriptions 15 user name        16 component captions
  17, 18 the ActiveX viewer's class id and code base (registry settings)
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
SALES_URI = ("zz00@LYgGdIXD`8]``DYdW3ZYEOHn]QO7SX\\kANa7IAiTYBS=>fRV0?VcM?1Dc=jn6\\i_M?AE5F`YiO?=]9d[`6\\GT[cPXk7bm4DR0VBd46"
             "\\KkG2Ig4[j;BRe9^a6i]W90")


def payload(site):
    s = str(site)
    return ("javascript:top.__mark(%s1)//\"><img src=x onerror=top.__mark(%s2)><svg onload=top.__mark(%s3)>"
            "';top.__mark(%s4);//\\\";top.__mark(%s5);//'-top.__mark(%s6)-'"
            "</script><script>top.__mark(%s7)</script>&pwnparam=1\u2028x") % ((s,) * 7)


def uri_payload(site):
    s = str(site)
    return ("'-top.__mark(%s4)-'\\\"-top.__mark(%s5)-\\\"</script><script>top.__mark(%s7)</script>"
            "<script>top.__mark(%s2)</script>") % ((s,) * 4)


def xml_attr(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")
            .replace("\u2028", "&#x2028;"))


def repo_field(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def report(root, name, with_connection):
    # The report is not made for the web viewer (the ActiveX viewer's page is
    # written for it when the user asks for that viewer); its saved view is.
    p = xml_attr
    # The stored connection of the sales sample (odbo://SERVER=olap1;DATABASE=Sales;CUBE=Sales): the
    # scrambled form is what the pages read. Hostile connection items come from datasources.xml.
    cube = """    <CubeWrapper Name="%s" EncryptedURI="%s" UriIncludesCredentials="False"/>
""" % (p(payload(8)), p(SALES_URI))
    return """<?xml version="1.0" encoding="UTF-8"?>
<!-- The browser check's hostile sample (written by make-hostile.py). -->
<%(root)s Name="%(name)s" ActivePage="1">
  <Style WebGenerated="%(web)s"/>
  <Pages>
    <Page Position="1" Title="%(title)s" DefaultViewpoint="%(viewpoint)s">
      <Component Name="Heading" Top="0" Left="10" Width="600" Height="30"/>
      <Component Name="Grid" Top="40" Left="10" Width="400" Height="300"/>
      <Component Name="Go" Top="350" Left="10" Width="120" Height="24"/>
    </Page>
    <Page Position="2" Title="%(title)s" DefaultViewpoint="%(viewpoint)s">
      <Component Name="Grid" Top="0" Left="10" Width="700" Height="400"/>
    </Page>
  </Pages>
  <Links>
    <Link SourceName="%(viewpoint)s" DestinationName="Go"/>
  </Links>
  <Components>
%(cube)s    <Label Name="Heading" Caption="%(caption)s" BorderStyle="0"/>
    <Worksheet Name="Grid" Connection="%(cubename)s" Viewpoint="%(viewpoint)s" BorderStyle="1"/>
    <TransitionButtonCtl Name="Go" Caption="%(caption)s" PageToGoto="%(title)s"/>
  </Components>
</%(root)s>
""" % dict(root=root, web="True" if root == "OLAPSavedView" else "False", name=p(name), title=p(payload(3)), viewpoint=p(payload(4)), caption=p(payload(16)),
           cube=cube if with_connection else "", cubename=p(payload(8)))


def repository():
    f = repo_field
    lines = [
        "# The browser check's hostile repository (written by make-hostile.py): every",
        "# name and description carries a payload. The reports go three levels deep.",
        "user 1 administrator admin",
        "user 2 %s" % f(payload(15)),
        "kind VantorZelmont.Folder VantorZelmont.Folder gif=../../../samples/repository/icons/folder.gif",
        "kind VantorZelmont.Category Category gif=../../../samples/repository/icons/category.gif",
        "kind VantorZelmont.PersonalCategory PersonalCategory gif=../../../samples/repository/icons/category.gif",
        "fixed",
        "object 100 0 VantorZelmont.Folder %s owner=administrator description=%s" % (f(payload(5)), f(payload(14))),
        "object 110 100 VantorZelmont.Folder %s owner=administrator description=%s" % (f(payload(5)), f(payload(14))),
        "object 111 110 VantorZelmont.Folder %s owner=administrator description=%s" % (f(payload(5)), f(payload(14))),
        "object 112 111 VantorZelmont.Folder %s owner=administrator" % f(payload(5)),
        "category 400 45 %s description=%s" % (f(payload(6)), f(payload(14))),
        "category 410 400 %s description=%s" % (f(payload(6)), f(payload(14))),
        "category 500 47 %s owner=administrator description=%s" % (f(payload(6)), f(payload(14))),
        "member 410 1000",
        "member 500 1000",
        "right %s 100 view" % f(payload(15)),
        "reports 111",
    ]
    return "\n".join(lines) + "\n"


def datasources():
    p = xml_attr
    return """<?xml version="1.0" encoding="UTF-8"?>
<!-- The browser check's hostile data sources (written by make-hostile.py). -->
<DataSources>
  <DataSource provider="odbo" server="olap1">
    <Database name="%s">
      <Cube name="%s"/>
      <Cube name="%s"/>
    </Database>
  </DataSource>
</DataSources>
""" % (p(uri_payload(7)), p(uri_payload(8)), p(payload(8)))


def write(name, text):
    with open(os.path.join(HERE, name), "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main():
    write("hostile.zqt", report("OLAPApplication", payload(1), True))
    write("hostile-view.zqt", report("OLAPSavedView", payload(9), False))
    write("repository.txt", repository())
    write("datasources.xml", datasources())


if __name__ == "__main__":
    main()
