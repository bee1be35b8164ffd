// Small PDFs for the end-to-end tests of saving and links, written by hand with
// the shared fixture builder so every object a test looks for is known.
import { PdfBuilder, addOutline, addPages } from "../../lib/fixtures.mjs";

export const WEB_LINK = "https://example.com/quellin-link?q=1";
export const FTP_LINK = "ftp://example.com/quellin-file.txt";

// Two pages. Page 1 holds three link areas, one above the other, each drawn
// as a box: a web link, an ftp link and a link to page 2. The outline has an
// entry for each page.
export function linkedPdf() {
  const builder = new PdfBuilder();
  const catalog = builder.reserve();
  const { pagesNum, pageNums } = addPages(builder, 2);
  const link = (y, action) =>
    builder.add(
      `<< /Type /Annot /Subtype /Link /Rect [72 ${y} 372 ${y + 40}] /Border [0 0 2] /C [0 0 1] ${action} >>`,
    );
  const links = [
    link(700, `/A << /S /URI /URI (${WEB_LINK}) >>`),
    link(640, `/A << /S /URI /URI (${FTP_LINK}) >>`),
    link(580, `/Dest [${pageNums[1]} 0 R /XYZ 0 792 null]`),
  ];
  const first = builder.objects[pageNums[0]];
  builder.set(
    pageNums[0],
    first.replace(/>>$/, `/Annots [${links.map((n) => `${n} 0 R`).join(" ")}] >>`),
  );
  const { rootNum } = addOutline(
    builder,
    [
      { title: "First page", page: 0 },
      { title: "Second page", page: 1 },
    ],
    { pageNums, rootCount: 2 },
  );
  builder.set(
    catalog,
    `<< /Type /Catalog /Pages ${pagesNum} 0 R /Outlines ${rootNum} 0 R /PageMode /UseOutlines >>`,
  );
  return builder.toBytes({ root: catalog });
}

// One page with a single-line text field named "name".
export function formPdf() {
  const builder = new PdfBuilder();
  const catalog = builder.reserve();
  const { pagesNum, pageNums } = addPages(builder, 1);
  const font = builder.add(
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  );
  const field = builder.add(
    `<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V () /F 4 /Rect [72 700 372 730] ` +
      `/P ${pageNums[0]} 0 R /DA (/Helv 14 Tf 0 g) /MK << /BG [0.9 0.9 1] /BC [0 0 0] >> >>`,
  );
  const page = builder.objects[pageNums[0]];
  builder.set(pageNums[0], page.replace(/>>$/, `/Annots [${field} 0 R] >>`));
  builder.set(
    catalog,
    `<< /Type /Catalog /Pages ${pagesNum} 0 R /AcroForm << /Fields [${field} 0 R] ` +
      `/DA (/Helv 14 Tf 0 g) /DR << /Font << /Helv ${font} 0 R >> >> >> >>`,
  );
  return builder.toBytes({ root: catalog });
}

// One page with two radio groups, "size" (S, M, L; M is on) and "colour"
// (Red, Blue; none on), and a check box "agree" that is on. Showing such a
// form makes pdf.js store values although nothing was changed.
export function radioFormPdf() {
  const builder = new PdfBuilder();
  const catalog = builder.reserve();
  const { pagesNum, pageNums } = addPages(builder, 1);
  const page = pageNums[0];
  const look = (g) => builder.add(PdfBuilder.stream("/BBox [0 0 20 20]", `${g} g 2 2 16 16 re f`));
  const [on, off] = [look("0"), look("0.9")];
  const widgets = [];
  const group = (name, states, value, y) => {
    const parent = builder.reserve();
    const kids = states.map((state, i) => {
      const kid = builder.add(
        `<< /Type /Annot /Subtype /Widget /Parent ${parent} 0 R /P ${page} 0 R /F 4 ` +
          `/Rect [${72 + 40 * i} ${y} ${92 + 40 * i} ${y + 20}] /AS /${state === value ? state : "Off"} ` +
          `/AP << /N << /${state} ${on} 0 R /Off ${off} 0 R >> >> /MK << /BC [0 0 0] >> >>`,
      );
      widgets.push(kid);
      return `${kid} 0 R`;
    });
    builder.set(
      parent,
      `<< /FT /Btn /Ff 49152 /T (${name}) /V /${value} /Kids [${kids.join(" ")}] >>`,
    );
    return parent;
  };
  const size = group("size", ["S", "M", "L"], "M", 700);
  const colour = group("colour", ["Red", "Blue"], "Off", 650);
  const agree = builder.add(
    `<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Yes /AS /Yes /P ${page} 0 R /F 4 ` +
      `/Rect [72 600 92 620] /AP << /N << /Yes ${on} 0 R /Off ${off} 0 R >> >> /MK << /BC [0 0 0] >> >>`,
  );
  widgets.push(agree);
  builder.set(
    page,
    builder.objects[page].replace(
      />>$/,
      `/Annots [${widgets.map((n) => `${n} 0 R`).join(" ")}] >>`,
    ),
  );
  builder.set(
    catalog,
    `<< /Type /Catalog /Pages ${pagesNum} 0 R /AcroForm << /Fields [${size} 0 R ${colour} 0 R ${agree} 0 R] >> >>`,
  );
  return builder.toBytes({ root: catalog });
}
