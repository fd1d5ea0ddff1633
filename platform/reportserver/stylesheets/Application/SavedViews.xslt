<?xml version="1.0" encoding="UTF-8"?>
<!--
  The saved views of a report as an HTML page. Input:

    <SavedViews ID="report id" Lang="en" [HasDeleteRight="HasDeleteRight"]>
      <Strings Title=".." SubTitle=".." Refresh=".." Cancel=".." Back=".." Name=".."
               CreatedOn=".." SavedBy=".." View=".." description=".."/>
      <OLAPView ID=".." Created=".." Name=".." Owner=".." description=".."/>*
    </SavedViews>

  Each view's name links to the view (infoobject.zpg?action=0&id=<view id>).
  With the delete right the rows get check boxes and the page a Delete button
  that posts "delete" (the count) and "delete_entry0" .. "delete_entryN-1" (the
  checked ids) to infoobject.zpg?action=999&id=<report id>; the page deletes
  them and lists the rest. A Strings attribute "Delete" labels that button when
  present.

  Every outside text is written through value-of or an attribute value
  template and serialised as XML, so "<", ">", "&" and quotes always become
  references: no outside text can open markup or a server-script block of the
  page. Ids go into URLs only when they are whole numbers, the language only
  when it is made of letters and hyphens. No element is ever written empty (an
  HTML parser would read "<td/>" or "<title/>" as an open tag), and the one
  script contains no "<", ">" or "&", which XML output would escape.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" omit-xml-declaration="yes" encoding="UTF-8" indent="no"
              doctype-system="about:legacy-compat"/>

  <xsl:variable name="digits" select="'0123456789'"/>
  <xsl:variable name="letters" select="'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-'"/>

  <xsl:template match="/">
    <xsl:apply-templates select="SavedViews"/>
  </xsl:template>

  <xsl:template match="SavedViews">
    <xsl:variable name="s" select="Strings"/>
    <xsl:variable name="canDelete" select="boolean(@HasDeleteRight)"/>
    <xsl:variable name="reportId">
      <xsl:call-template name="whole-number">
        <xsl:with-param name="value" select="@ID"/>
      </xsl:call-template>
    </xsl:variable>
    <xsl:variable name="listUrl" select="concat('infoobject.zpg?action=999&amp;id=', $reportId)"/>
    <html>
      <xsl:if test="string-length(@Lang) &gt; 0 and translate(@Lang, $letters, '') = ''">
        <xsl:attribute name="lang"><xsl:value-of select="@Lang"/></xsl:attribute>
      </xsl:if>
      <head>
        <meta http-equiv="Content-Type" content="text/html; charset=utf-8"/>
        <title>
          <xsl:call-template name="text">
            <xsl:with-param name="value" select="$s/@Title"/>
          </xsl:call-template>
        </title>
        <script type="text/javascript">
function collectSelectedViews(form) {
  var i;
  for (i = form.elements.length - 1; i != -1; i--) {
    var old = form.elements[i];
    if (old.name) { if (old.name.indexOf('delete_entry') == 0) { old.parentNode.removeChild(old); } }
  }
  var boxes = form.getElementsByTagName('input');
  var chosen = [];
  for (i = 0; i != boxes.length; i++) {
    var box = boxes[i];
    if (box.className == 'SavedViewSelect') { if (box.checked) { chosen.push(box.value); } }
  }
  if (chosen.length == 0) { return false; }
  for (i = 0; i != chosen.length; i++) {
    var entry = document.createElement('input');
    entry.type = 'hidden';
    entry.name = 'delete_entry' + i;
    entry.value = chosen[i];
    form.appendChild(entry);
  }
  form.elements['delete'].value = String(chosen.length);
  return true;
}
</script>
      </head>
      <body>
        <h1 class="SavedViewsTitle">
          <xsl:call-template name="text">
            <xsl:with-param name="value" select="$s/@SubTitle"/>
          </xsl:call-template>
        </h1>
        <xsl:choose>
          <xsl:when test="$canDelete">
            <form id="SavedViewsForm" name="SavedViewsForm" method="post" action="{$listUrl}"
                  onsubmit="return collectSelectedViews(this);">
              <input type="hidden" name="delete" value="0"/>
              <xsl:call-template name="list">
                <xsl:with-param name="s" select="$s"/>
                <xsl:with-param name="canDelete" select="true()"/>
              </xsl:call-template>
              <p class="SavedViewsDelete">
                <input type="submit" name="deleteButton">
                  <xsl:attribute name="value">
                    <xsl:choose>
                      <xsl:when test="string-length($s/@Delete) &gt; 0"><xsl:value-of select="$s/@Delete"/></xsl:when>
                      <xsl:otherwise>Delete</xsl:otherwise>
                    </xsl:choose>
                  </xsl:attribute>
                </input>
              </p>
            </form>
          </xsl:when>
          <xsl:otherwise>
            <xsl:call-template name="list">
              <xsl:with-param name="s" select="$s"/>
              <xsl:with-param name="canDelete" select="false()"/>
            </xsl:call-template>
          </xsl:otherwise>
        </xsl:choose>
        <form id="RefreshForm" name="RefreshForm" method="post" action="{$listUrl}">
          <p class="SavedViewsButtons">
            <input type="submit" name="refreshButton" value="{$s/@Refresh}"/>
            <xsl:text> </xsl:text>
            <input type="button" name="backButton" value="{$s/@Back}" onclick="history.back();"/>
            <xsl:text> </xsl:text>
            <input type="button" name="cancelButton" value="{$s/@Cancel}" onclick="window.close();"/>
          </p>
        </form>
      </body>
    </html>
  </xsl:template>

  <!-- The table of the views, with a column of check boxes when they may be deleted. -->
  <xsl:template name="list">
    <xsl:param name="s"/>
    <xsl:param name="canDelete"/>
    <table class="SavedViewsList" border="0" cellspacing="0" cellpadding="3">
      <tr>
        <xsl:if test="$canDelete">
          <th>&#160;</th>
        </xsl:if>
        <xsl:call-template name="cell">
          <xsl:with-param name="element" select="'th'"/>
          <xsl:with-param name="value" select="$s/@Name"/>
        </xsl:call-template>
        <xsl:call-template name="cell">
          <xsl:with-param name="element" select="'th'"/>
          <xsl:with-param name="value" select="$s/@CreatedOn"/>
        </xsl:call-template>
        <xsl:call-template name="cell">
          <xsl:with-param name="element" select="'th'"/>
          <xsl:with-param name="value" select="$s/@SavedBy"/>
        </xsl:call-template>
        <xsl:call-template name="cell">
          <xsl:with-param name="element" select="'th'"/>
          <xsl:with-param name="value" select="$s/@description"/>
        </xsl:call-template>
      </tr>
      <xsl:apply-templates select="OLAPView">
        <xsl:with-param name="s" select="$s"/>
        <xsl:with-param name="canDelete" select="$canDelete"/>
      </xsl:apply-templates>
    </table>
  </xsl:template>

  <xsl:template match="OLAPView">
    <xsl:param name="s"/>
    <xsl:param name="canDelete"/>
    <xsl:variable name="viewId">
      <xsl:call-template name="whole-number">
        <xsl:with-param name="value" select="@ID"/>
      </xsl:call-template>
    </xsl:variable>
    <tr>
      <xsl:if test="$canDelete">
        <td>
          <xsl:choose>
            <xsl:when test="string-length($viewId) &gt; 0">
              <input type="checkbox" class="SavedViewSelect" value="{$viewId}"/>
            </xsl:when>
            <xsl:otherwise>&#160;</xsl:otherwise>
          </xsl:choose>
        </td>
      </xsl:if>
      <td>
        <xsl:choose>
          <xsl:when test="string-length($viewId) &gt; 0">
            <a href="infoobject.zpg?action=0&amp;id={$viewId}" title="{$s/@View}">
              <xsl:call-template name="text">
                <xsl:with-param name="value" select="@Name"/>
              </xsl:call-template>
            </a>
          </xsl:when>
          <xsl:otherwise>
            <xsl:call-template name="text">
              <xsl:with-param name="value" select="@Name"/>
            </xsl:call-template>
          </xsl:otherwise>
        </xsl:choose>
      </td>
      <xsl:call-template name="cell">
        <xsl:with-param name="value" select="@Created"/>
      </xsl:call-template>
      <xsl:call-template name="cell">
        <xsl:with-param name="value" select="@Owner"/>
      </xsl:call-template>
      <xsl:call-template name="cell">
        <xsl:with-param name="value" select="@description"/>
      </xsl:call-template>
    </tr>
  </xsl:template>

  <!-- The value as text, or a no-break space for an empty one. -->
  <xsl:template name="text">
    <xsl:param name="value"/>
    <xsl:choose>
      <xsl:when test="string-length($value) &gt; 0"><xsl:value-of select="$value"/></xsl:when>
      <xsl:otherwise>&#160;</xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- A table cell (td or th) holding the value as text. -->
  <xsl:template name="cell">
    <xsl:param name="element" select="'td'"/>
    <xsl:param name="value"/>
    <xsl:element name="{$element}">
      <xsl:call-template name="text">
        <xsl:with-param name="value" select="$value"/>
      </xsl:call-template>
    </xsl:element>
  </xsl:template>

  <!-- The value when it is a whole number written in decimal digits, else nothing. -->
  <xsl:template name="whole-number">
    <xsl:param name="value"/>
    <xsl:if test="string-length($value) &gt; 0 and translate($value, $digits, '') = ''">
      <xsl:value-of select="$value"/>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
