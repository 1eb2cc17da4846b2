package gditest.real;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.net.StandardProtocolFamily;
import java.net.UnixDomainSocketAddress;
import java.nio.ByteBuffer;
import java.nio.channels.SocketChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

/**
 * A device simulator program (tessina_sim, morvik_sim) as the example
 * application runs it: it names where it answers on its first output line
 * and runs until its input closes or it is told to end.
 */
final class DeviceSimulator implements AutoCloseable {
  private final Process m_Process;
  private final String m_FirstLine;

  private DeviceSimulator(List<String> command, Map<String, String> environment) throws IOException {
    ProcessBuilder builder = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.INHERIT);
    builder.environment().putAll(environment);
    m_Process = builder.start();
    BufferedReader output =
        new BufferedReader(new InputStreamReader(m_Process.getInputStream(), StandardCharsets.UTF_8));
    m_FirstLine = output.readLine();
    if (m_FirstLine == null) {
      close();
      throw new IOException(command.get(0) + " ended without naming where it answers");
    }
  }

  static DeviceSimulator start(List<String> command, Map<String, String> environment) throws IOException {
    return new DeviceSimulator(command, environment);
  }

  String firstLine() {
    return m_FirstLine;
  }

  /** One request line on a simulator's control socket (GDI_SIM_CONTROL); its answer line. */
  static String request(Path socket, String line) throws IOException {
    try (SocketChannel channel = SocketChannel.open(StandardProtocolFamily.UNIX)) {
      channel.connect(UnixDomainSocketAddress.of(socket));
      channel.write(StandardCharsets.UTF_8.encode(line + "\n"));
      StringBuilder answer = new StringBuilder();
      ByteBuffer buffer = ByteBuffer.allocate(256);
      while (answer.indexOf("\n") < 0 && channel.read(buffer.clear()) > 0) {
        answer.append(StandardCharsets.UTF_8.decode(buffer.flip()));
      }
      return answer.toString().trim();
    }
  }

  /** Closes its input (the Morvik module's end) and ends it (the tester's SIGTERM). */
  @Override
  public void close() throws IOException {
    m_Process.getOutputStream().close();
    m_Process.destroy();
    try {
      if (!m_Process.waitFor(10, TimeUnit.SECONDS)) {
        m_Process.destroyForcibly().waitFor();
      }
    } catch (InterruptedException interrupted) {
      Thread.currentThread().interrupt();
    }
  }
}
